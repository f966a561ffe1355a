<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>AboutWindowController</name>
    <message>
        <source>About ZavroConnect</source>
        <translation>ZavroConnect について</translation>
    </message>
    <message>
        <source>Copyright © Zavro. All rights reserved.</source>
        <translation>Copyright © Zavro. All rights reserved.</translation>
    </message>
</context>
<context>
    <name>BookmarkDrawer</name>
    <message>
        <source>Bookmarks</source>
        <translation>ブックマーク</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Delete bookmark</source>
        <translation>ブックマークを削除</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定…</translation>
    </message>
    <message>
        <source>Bookmark settings</source>
        <translation>ブックマークの設定</translation>
    </message>
</context>
<context>
    <name>BookmarkSettingsWindow</name>
    <message>
        <source>As the dialing rules say</source>
        <translation>ダイヤル規則に従う</translation>
    </message>
    <message>
        <source>Area code + number</source>
        <translation>市外局番 + 番号</translation>
    </message>
    <message>
        <source>1 + area code + number</source>
        <translation>1 + 市外局番 + 番号</translation>
    </message>
    <message>
        <source>Bookmark Settings</source>
        <translation>ブックマークの設定</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>場所:</translation>
    </message>
    <message>
        <source>Connection type:</source>
        <translation>接続の種類:</translation>
    </message>
    <message>
        <source>Phone:</source>
        <translation>電話番号:</translation>
    </message>
    <message>
        <source>Outside line:</source>
        <translation>外線発信番号:</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>キャッチホンを無効にする:</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>トーン</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>パルス</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>ダイヤル方式:</translation>
    </message>
    <message>
        <source>Dialing from:</source>
        <translation>発信地:</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>市外局番:</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>市内通話:</translation>
    </message>
</context>
<context>
    <name>BookmarkTableModel</name>
    <message>
        <source>Bookmark settings</source>
        <translation>ブックマークの設定</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>種類</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>情報</translation>
    </message>
</context>
<context>
    <name>DialHistoryWindowController</name>
    <message>
        <source>Dial History</source>
        <translation>ダイヤル履歴</translation>
    </message>
    <message>
        <source>Dial history</source>
        <translation>ダイヤル履歴</translation>
    </message>
    <message>
        <source>No calls have been made yet.</source>
        <translation>まだ発信していません。</translation>
    </message>
</context>
<context>
    <name>LoginWindowController</name>
    <message>
        <source>Login</source>
        <translation>ログイン</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>ユーザー名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>ドメイン</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>パスワードを保存</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>ドメイン:</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>Log in to %1 at %2.</source>
        <translation>%2 で %1 にログインします。</translation>
    </message>
    <message>
        <source>Log in at %1.</source>
        <translation>%1 でログインします。</translation>
    </message>
    <message>
        <source>Log in to %1.</source>
        <translation>%1 にログインします。</translation>
    </message>
</context>
<context>
    <name>MainWindowController</name>
    <message>
        <source>Access types</source>
        <translation>アクセスの種類</translation>
    </message>
    <message>
        <source>Bookmark</source>
        <translation>ブックマーク</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Quit ZavroConnect</source>
        <translation>ZavroConnect を終了(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Connection</source>
        <translation>接続(&amp;C)</translation>
    </message>
    <message>
        <source>POP &amp;Information</source>
        <translation>アクセスポイントの情報(&amp;I)</translation>
    </message>
    <message>
        <source>&amp;Update Phonebook</source>
        <translation>電話帳をアップデート(&amp;U)</translation>
    </message>
    <message>
        <source>Dial &amp;History</source>
        <translation>ダイヤル履歴(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>ZavroConnect &amp;Help</source>
        <translation>ZavroConnect ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About ZavroConnect</source>
        <translation>ZavroConnect について(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Bookmarks</source>
        <translation>ブックマーク(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Add Bookmark</source>
        <translation>ブックマークを追加(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Delete Bookmark</source>
        <translation>ブックマークを削除(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Show Bookmarks</source>
        <translation>ブックマークを表示(&amp;S)</translation>
    </message>
</context>
<context>
    <name>POPInfoWindowController</name>
    <message>
        <source>POP Information</source>
        <translation>アクセスポイントの情報</translation>
    </message>
    <message>
        <source>Support phone:</source>
        <translation>サポート電話番号:</translation>
    </message>
    <message>
        <source>Support message:</source>
        <translation>サポートからのお知らせ:</translation>
    </message>
</context>
<context>
    <name>PopListView</name>
    <message>
        <source>Country</source>
        <translation>国</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>地域</translation>
    </message>
    <message>
        <source>City</source>
        <translation>都市</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>国:</translation>
    </message>
    <message>
        <source>City:</source>
        <translation>都市:</translation>
    </message>
    <message>
        <source>Points of presence</source>
        <translation>アクセスポイント</translation>
    </message>
    <message>
        <source>Area code</source>
        <translation>市外局番</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>ダイヤル文字列</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>市外局番:</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>ダイヤル文字列:</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>地域:</translation>
    </message>
</context>
<context>
    <name>PopTableModel</name>
    <message>
        <source>City</source>
        <translation>都市</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>電話番号</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>場所</translation>
    </message>
</context>
<context>
    <name>PrefController</name>
    <message>
        <source>Preferences</source>
        <translation>環境設定</translation>
    </message>
    <message>
        <source>Sections</source>
        <translation>項目</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>ログイン</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Dial Settings</source>
        <translation>ダイヤル設定</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>アクション</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>ユーザー名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>Save password</source>
        <translation>パスワードを保存</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>ドメイン</translation>
    </message>
    <message>
        <source>Project code</source>
        <translation>プロジェクトコード</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>ユーザー名:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>ドメイン:</translation>
    </message>
    <message>
        <source>Project code:</source>
        <translation>プロジェクトコード:</translation>
    </message>
    <message>
        <source>Modem</source>
        <translation>モデム</translation>
    </message>
    <message>
        <source>Modem script</source>
        <translation>モデムスクリプト</translation>
    </message>
    <message>
        <source>Redial attempts</source>
        <translation>リダイヤル回数</translation>
    </message>
    <message>
        <source>Dial timeout</source>
        <translation>ダイヤルのタイムアウト</translation>
    </message>
    <message>
        <source>Smart redial</source>
        <translation>スマートリダイヤル</translation>
    </message>
    <message>
        <source>Wait for dial tone</source>
        <translation>ダイヤルトーンを待つ</translation>
    </message>
    <message>
        <source>Update the phonebook automatically</source>
        <translation>電話帳を自動的にアップデート</translation>
    </message>
    <message>
        <source>Open the web browser after connecting</source>
        <translation>接続後に Web ブラウザを開く</translation>
    </message>
    <message>
        <source>Modem:</source>
        <translation>モデム:</translation>
    </message>
    <message>
        <source>Modem script:</source>
        <translation>モデムスクリプト:</translation>
    </message>
    <message>
        <source>Redial attempts:</source>
        <translation>リダイヤル回数:</translation>
    </message>
    <message>
        <source>Dial timeout (seconds):</source>
        <translation>ダイヤルのタイムアウト(秒):</translation>
    </message>
    <message>
        <source>Outside line access</source>
        <translation>外線発信番号</translation>
    </message>
    <message>
        <source>Disable call waiting</source>
        <translation>キャッチホンを無効にする</translation>
    </message>
    <message>
        <source>Dial using</source>
        <translation>ダイヤル方式</translation>
    </message>
    <message>
        <source>Tone</source>
        <translation>トーン</translation>
    </message>
    <message>
        <source>Pulse</source>
        <translation>パルス</translation>
    </message>
    <message>
        <source>Dial as if from the POP&apos;s location</source>
        <translation>アクセスポイントの所在地から発信するものとしてダイヤル</translation>
    </message>
    <message>
        <source>Dialing from country</source>
        <translation>発信国</translation>
    </message>
    <message>
        <source>Dialing from area code</source>
        <translation>発信地の市外局番</translation>
    </message>
    <message>
        <source>Local calls</source>
        <translation>市内通話</translation>
    </message>
    <message>
        <source>Dial as the dialing rules say</source>
        <translation>ダイヤル規則に従ってダイヤル</translation>
    </message>
    <message>
        <source>Dial the area code for local calls</source>
        <translation>市内通話でも市外局番をダイヤル</translation>
    </message>
    <message>
        <source>Dial 1 and the area code for local calls</source>
        <translation>市内通話でも 1 と市外局番をダイヤル</translation>
    </message>
    <message>
        <source>Dial string</source>
        <translation>ダイヤル文字列</translation>
    </message>
    <message>
        <source>Outside line access:</source>
        <translation>外線発信番号:</translation>
    </message>
    <message>
        <source>Disable call waiting:</source>
        <translation>キャッチホンを無効にする:</translation>
    </message>
    <message>
        <source>Dial using:</source>
        <translation>ダイヤル方式:</translation>
    </message>
    <message>
        <source>Dialing from</source>
        <translation>発信地</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>国:</translation>
    </message>
    <message>
        <source>Area code:</source>
        <translation>市外局番:</translation>
    </message>
    <message>
        <source>Local calls:</source>
        <translation>市内通話:</translation>
    </message>
    <message>
        <source>Dial string:</source>
        <translation>ダイヤル文字列:</translation>
    </message>
    <message>
        <source>Applications opened after connecting</source>
        <translation>接続後に開くアプリケーション</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>追加…</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>追加</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Applications opened after connecting:</source>
        <translation>接続後に開くアプリケーション:</translation>
    </message>
    <message>
        <source>Choose an application</source>
        <translation>アプリケーションを選択</translation>
    </message>
    <message>
        <source>Log in automatically at known hotspots</source>
        <translation>既知のホットスポットで自動的にログインする</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Application</source>
        <translation>アプリケーション</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>場所</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>環境設定(&amp;P)…</translation>
    </message>
    <message>
        <source>Dial Settings...</source>
        <translation>ダイヤル設定…</translation>
    </message>
</context>
<context>
    <name>StatusWindowController</name>
    <message>
        <source>Connecting to:</source>
        <translation>接続先:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>状態:</translation>
    </message>
    <message>
        <source>Redial</source>
        <translation>リダイヤル</translation>
    </message>
    <message>
        <source>Dial Another</source>
        <translation>別の番号に発信</translation>
    </message>
    <message>
        <source>Connected to:</source>
        <translation>接続先:</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>Show ZavroConnect</source>
        <translation>ZavroConnect を表示</translation>
    </message>
    <message>
        <source>Quit ZavroConnect</source>
        <translation>ZavroConnect を終了</translation>
    </message>
    <message>
        <source>ZavroConnect: connected to %1</source>
        <translation>ZavroConnect: %1 に接続済み</translation>
    </message>
    <message>
        <source>ZavroConnect: connecting</source>
        <translation>ZavroConnect: 接続中</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>%1 に接続しました</translation>
    </message>
    <message>
        <source>The connection to %1 has ended.</source>
        <translation>%1 との接続が終了しました。</translation>
    </message>
</context>
<context>
    <name>UpdateWindowController</name>
    <message>
        <source>Progress</source>
        <translation>進行状況</translation>
    </message>
</context>
</TS>
