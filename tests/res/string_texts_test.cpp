// Every text of the string table, as the user reads it, held here as a copy of its own: a text
// changed in res/strings.inc fails here until its copy below is changed too, on purpose.
// A new entry needs its line here as well; the failure prints it ready to paste.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "res/string_table.h"

namespace {

// One expected entry. The text is a literal of its own, not taken from the table, so the two can
// disagree.
struct Pinned {
    int id;
    const char16_t* text;
};

// In the order of res/strings.inc.
const Pinned kTexts[] = {
    {500, u"KP/KN-63ファームウェアアップデート"},
    {501, u"KP/KN-63を１台だけUSB接続し、[アップデート]ボタンを押して下さい。"},
    {1000, u"KP/KN-63がパソコンに接続されていません。"},
    {1001, u"複数のKP/KN-63がパソコンに接続されています。"},
    {1002, u"制御ファイルが異常です。"},
    {1003, u"アップデート失敗(code=%d)"},
    {1004, u"アップデート成功"},
    {1005, u"ファームウェアが読み込めません。"},
    {1006, u"USBオープンエラー"},
    {1007, u"アップデート中"},
    {1008,
     u"KP/KN-63に保存されている記録データはすべて消去されます。\n"
     u"よろしいですか?"},
    {1014, u"アップデート中は終了できません。終了するまでお待ちください。"},
    {1015,
     u"アップデート成功\n"
     u"KP/KN-63が再起動しない場合は、電源をOFFにしてから再度ONにしてください。"},
    {1016,
     u"別のアップデートプログラムがKP/"
     u"KN-63と通信中です。終了してから、もう一度[アップデート]ボタンを押して下さい。"},
    {1030,
     u"別のアップデートプログラムとの同時通信を防ぐロックを取得できないため、KP/"
     u"KN-63には何も送信しません。"},
    {1031, u"フォルダがありません"},
    {1032, u"ロックできない種類のものがあります"},
    {1033, u"アクセス権がありません"},
    {1034, u"開いているファイルの数が上限に達しています"},
    {1035, u"メモリが不足しています"},
    {1036, u"システムエラー"},
    {1037, u"スレッドを作成できません"},
    {1038,
     u"パソコンのリソースが不足しているため、アップデートを開始できません。KP/"
     u"KN-63には何も送信しません。"},
    {1017, u"ウィンドウを作成できませんでした。"},
    {1018, u"アップデートが失敗したとき"},
    {1019,
     u"ファームウェアファイルが破損しています。\n"
     u"アップデートキットをもう一度入手してください。"},
    {1010,
     u"KP/KN-63を下記の手順でリセットし、再度バージョンアップを実行してください。\n"
     u"\n"},
    {1011,
     u"リセット手順\n"
     u"(1) "
     u"記録中の場合（液晶画面に[REC]マークが点灯している）、REC/"
     u"STOPボタンを3秒以上押し続けて記録を停止させます。\n"},
    {1012, u"(2) PWRボタンを1秒以上押し続けて電源をOFFにします。\n"},
    {1013,
     u"(3) "
     u"DISPLAY,INTERVAL,REC/"
     u"STOPボタンを同時に押しながらPWRボタンを長押しし、液晶画面が全点灯したらすべてのボタンを離し"
     u"ます。\n"},
    {1020,
     u"アップデートキットの署名(UpDateMng.sig)"
     u"を確認できません。\nメーカーのアップデートキットをもう一度入手してください。"},
    {1100, u"ヘッダー送信エラー"},
    {1101, u"ファームウェア送信エラー"},
    {1102, u"受信エラー"},
    {1103, u"エラーコードを受信"},
    {1104, u"データ管理番号エラー"},
    {1105, u"受信データサイズエラー"},
    {1106, u"応答コマンド種別エラー"},
    {1107, u"記録中"},
    {1108, u"コマンド受付不可"},
    {1109, u"応答ステータス不明"},
    {1300, u"KP/KN-63ファームウェアアップデート ステーション"},
    {1301, u"ファームウェアのバージョン: %s"},
    {1302,
     u"このステーションでアップデートするすべてのKP/"
     u"KN-63の記録データは消去されます。よろしいですか? (y/N)"},
    {1303, u"KP/KN-63を接続してEnterキーを押して下さい（qで終了）。"},
    {1304, u"KP/KN-63を接続して下さい。2秒間変化がなければ開始します（Ctrl-Cで終了）。"},
    {1305, u"KP/KN-63ではありません(機種コード%d)。書き込みません: %s"},
    {1306, u"別のドライバのロガーはこの実行では扱いません。ステーションを再起動して下さい: %s"},
    {1307, u"ロガーが取り外されました"},
    {1308, u"待機中"},
    {1309, u"書込中"},
    {1310, u"再起動中"},
    {1311, u"成功"},
    {1312, u"失敗"},
    {1313, u"ラウンド終了: 成功 %d台、失敗 %d台"},
    {1314, u"結果ファイルに書き込めません: %s"},
    {1315, u"トレースフォルダに書き込めません: %s"},
    {1316,
     u"別のアップデートプログラムがKP/KN-63と通信中です。終了してから、もう一度起動して下さい。"},
    {1317, u"ロガーのロックを取得できません: %s"},
    {1318, u"コマンドラインが正しくありません: %s (--helpで説明を表示)"},
    {1319,
     u"中止します。書込中のKP/KN-63が終わるまでお待ちください。新しいKP/KN-63には書き込みません。"},
    {1320,
     u"この実行でアップデート済みです。もう一度書き込むには、取り外してから接続し直して下さい: %s"},
    {1321, u"確認中に接続が変わったため、ラウンドを開始しませんでした。"},
    {1322, u"作業スレッドを開始できませんでした"},
    {1323, u"アップデートキットが使えません: %s"},
    {1324,
     u"Usage: KPKN63Station [OPTIONS]\n"
     u"  --kit DIR       アップデートキットのフォルダ(既定: プログラムのフォルダ)\n"
     u"  --yes           記録データ消去の確認を省略\n"
     u"  --auto          接続が2秒間変わらなければラウンドを自動で開始\n"
     u"  --jobs N        同時に書き込む台数(既定: ラウンドの全台)\n"
     u"  --results FILE  結果ファイル(既定: キットのフォルダのKPKN63Station-results.jsonl、追記)\n"
     u"  --traces DIR    ロガーごとのトレースファイルのフォルダ\n"
     u"  --json          結果を標準出力に(他は出力しません)\n"
     u"  --quiet         結果と要約だけを表示\n"
     u"  --help, --version\n"
     u"終了コード: 0 全台成功、1 失敗あり、2 キットまたはコマンドラインの誤り、3 書き込み前に終了"},
    {1325, u"中止しました。"},
    {1326, u"書き込むKP/KN-63がありません。"},
    {1327, u"終了: 成功 %d台、失敗 %d台"},
    {1328, u"接続されました: %s"},
    {1329, u"取り外されました: %s"},
    {1340, u"通常のファイルではありません"},
    {1341,
     u"結果ファイルに記録を書き込めません: %s "
     u"(%s)。新しいKP/KN-63には書き込みません。書き込めなかった記録を標準エラー出力に表示します。"},
    {1342, u"結果ファイルの最後の行が途中で切れていました。新しい記録は次の行から書き込みます: %s"},
    {1343, u"トレースを最後まで書き込めませんでした: %s (%s)"},
    {1344, u"ディスクの空き容量が不足しています"},
    {1345, u"ファイルサイズの上限に達しています"},
    {1346, u"他のプログラムが使用中です"},
    {1347, u"入出力エラー"},
};

// A C++ line for kTexts that holds text.
std::string PinLine(int id, const std::u16string& text) {
    // Builds the line in UTF-8, the encoding of the printed failure message. For id 7 and the text
    // a"b the result is {7, u"a\"b"}, with the quote escaped.
    std::string escaped;
    // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
    // above, so none can be mistaken for a line feed, quote or backslash.
    for (const char c : hx::Utf16ToUtf8(text)) {
        if (c == '\n') {
            // Writes a backslash and an n, because a real line break inside the literal would not
            // compile when pasted.
            escaped += "\\n";
        } else {
            // The extra backslash goes in first and the character itself follows, so a quote does
            // not end the literal and a backslash does not start an escape.
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
    }
    return "{" + std::to_string(id) + ", u\"" + escaped + "\"},";
}

// Goes from the copies to the table. A pinned id that the table has lost reads as an empty text
// and fails here; an entry that has no copy is left to the next test.
TEST(StringTexts, EveryTextIsTheOneTheUserIsMeantToRead) {
    for (const Pinned& p : kTexts) {
        const std::u16string text = hx::TableString(p.id);
        // Compares inside EXPECT_TRUE so that the message consists of the two lines from
        // PinLine(), ready to paste, and not of printed UTF-16 units. The test goes on after a
        // mismatch, so one run reports all changed texts.
        EXPECT_TRUE(text == p.text) << "entry " << p.id << " in the table reads\n"
                                    << PinLine(p.id, text) << "\nhere\n"
                                    << PinLine(p.id, p.text);
    }
}

// Goes from the table to the copies, the other direction: it finds entries nobody pinned. Together
// the two tests keep the list and the table equal.
TEST(StringTexts, EveryEntryOfTheTableIsPinnedHereOnce) {
    std::set<int> pinned;
    // insert() reports false in second when the id is already in the set. A repeated id would
    // otherwise go unseen, since two equal copies both pass the comparison above.
    for (const Pinned& p : kTexts) EXPECT_TRUE(pinned.insert(p.id).second) << p.id << " twice";
    // String-table ids are 16-bit numbers.
    for (int id = 0; id <= 0xFFFF; ++id) {
        // Asks for every possible id, because the lookup offers no list of entries. The counter is
        // an int: a 16-bit one would wrap from 0xFFFF to 0 and never end the loop.
        const std::u16string text = hx::TableString(id);
        // An empty text is how the lookup answers for an id without an entry, so those ids are
        // passed over.
        if (text.empty() || pinned.count(id) != 0) continue;
        // Records the failure without leaving the loop, so several new entries are all printed in
        // one run.
        ADD_FAILURE() << "entry " << id << " is not pinned; its line:\n" << PinLine(id, text);
    }
}

}  // namespace
