// A temporary folder, and a fixture that makes it the run-time folder (XDG_RUNTIME_DIR) of a test
// that uses the platform's own system layer with the trace channel on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/system.h"

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/hxengine-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class RuntimeDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = old != nullptr;
        if (hadRuntime_) oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        hx::SetSystem(nullptr);  // the platform's own layer
        g_bTraceEnabled = 1;
    }
    void TearDown() override {
        g_bTraceEnabled = 0;
        if (hadRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    TempDir dir_;
    bool hadRuntime_ = false;
    std::string oldRuntime_;
};
