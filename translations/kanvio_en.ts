<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>Dialogs</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>完了</source>
        <translation>Done</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>予期しないエラーが発生しました</source>
        <translation>An unexpected error occurred</translation>
    </message>
    <message>
        <source>データファイルを読み書きできませんでした</source>
        <translation>Could not read or write the data file</translation>
    </message>
    <message>
        <source>サーバーがエラーを返しました</source>
        <translation>The server returned an error</translation>
    </message>
    <message>
        <source>接続できませんでした（ネットワークを確認）</source>
        <translation>Could not connect (check the network)</translation>
    </message>
    <message>
        <source>プロキシを経由して接続できませんでした</source>
        <translation>Could not connect through the proxy</translation>
    </message>
    <message>
        <source>サーバーの応答を読み取れませんでした</source>
        <translation>Could not read the server&apos;s response</translation>
    </message>
    <message>
        <source>設定ファイルを読み書きできませんでした</source>
        <translation>Could not read or write the settings file</translation>
    </message>
    <message>
        <source>APIキーの保存先を利用できませんでした</source>
        <translation>The API key store is not available</translation>
    </message>
    <message>
        <source>APIキーの保存先がロックされています</source>
        <translation>The API key store is locked</translation>
    </message>
    <message>
        <source>入力内容を受け付けられませんでした</source>
        <translation>The input was not accepted</translation>
    </message>
    <message>
        <source>中断されました</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>ファイルまたはフォルダを操作できませんでした</source>
        <translation>Could not change a file or folder</translation>
    </message>
    <message>
        <source>ファイルを開けませんでした（保存先と権限を確認）</source>
        <translation>Could not open the file (check the folder and its permissions)</translation>
    </message>
    <message>
        <source>ディスクの空きが足りません</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>ファイルに書き込めませんでした</source>
        <translation>Could not write to the file</translation>
    </message>
    <message>
        <source>ファイルを保存できませんでした</source>
        <translation>Could not save the file</translation>
    </message>
</context>
<context>
    <name>Health</name>
    <message>
        <source>（%1 から）</source>
        <translation> (since %1)</translation>
    </message>
    <message>
        <source>（設定で確認）</source>
        <translation> (check Settings)</translation>
    </message>
    <message>
        <source>APIキーが拒否されました</source>
        <translation>API key rejected</translation>
    </message>
    <message>
        <source>スペースが見つかりません</source>
        <translation>Space not found</translation>
    </message>
    <message>
        <source>プロジェクト %1 が見つかりません</source>
        <translation>Project %1 not found</translation>
    </message>
    <message>
        <source>APIキーを読み出せません</source>
        <translation>Cannot read the API key</translation>
    </message>
    <message>
        <source>（キーリングのロックを解除）</source>
        <translation> (unlock the keyring)</translation>
    </message>
    <message>
        <source>接続できません</source>
        <translation>Cannot connect</translation>
    </message>
    <message>
        <source>プロキシを経由して接続できません</source>
        <translation>Cannot connect through the proxy</translation>
    </message>
    <message>
        <source>プロキシ %1 を経由して接続できません</source>
        <translation>Cannot connect through the proxy %1</translation>
    </message>
    <message>
        <source>サービスがエラーを返しています</source>
        <translation>Backlog is returning errors</translation>
    </message>
    <message>
        <source>利用制限中です（%1 まで）</source>
        <translation>Request limit reached (until %1)</translation>
    </message>
    <message>
        <source>利用制限中です</source>
        <translation>Request limit reached</translation>
    </message>
    <message>
        <source>確認できませんでした</source>
        <translation>Could not check</translation>
    </message>
    <message>
        <source>応答しています</source>
        <translation>Responding</translation>
    </message>
    <message>
        <source> ほか %1 件</source>
        <translation> and %1 more</translation>
    </message>
    <message>
        <source>最終確認: %1</source>
        <translation>Last checked: %1</translation>
    </message>
    <message>
        <source>✓ 応答しています</source>
        <translation>✓ Responding</translation>
    </message>
    <message>
        <source>%1: 再び確認できます</source>
        <translation>%1: working again</translation>
    </message>
    <message>
        <source>「%1」は解消しました。</source>
        <translation>Resolved: %1</translation>
    </message>
    <message>
        <source>%1: 確認できません</source>
        <translation>%1: cannot check for updates</translation>
    </message>
    <message>
        <source> ほか </source>
        <comment>where a status line may break: the start of &quot; ほか %1 件&quot;</comment>
        <translation> and </translation>
    </message>
    <message>
        <source>（</source>
        <comment>where a status line may break: the start of a hint</comment>
        <translation> (</translation>
    </message>
    <message>
        <source>オフライン</source>
        <translation>Offline</translation>
    </message>
</context>
<context>
    <name>IssueCard</name>
    <message>
        <source>不明</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>未設定</source>
        <translation>Unassigned</translation>
    </message>
    <message>
        <source>📌 解除</source>
        <translation>📌 Unpin</translation>
    </message>
    <message>
        <source>ピン留め解除</source>
        <translation>Unpin</translation>
    </message>
    <message>
        <source>ピン留め</source>
        <translation>Pin</translation>
    </message>
    <message>
        <source>メモ</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>更新: </source>
        <translation>Updated by: </translation>
    </message>
    <message>
        <source>担当: </source>
        <translation>Assignee: </translation>
    </message>
    <message>
        <source>ピン留め済み</source>
        <translation>Pinned</translation>
    </message>
    <message>
        <source>メモ: </source>
        <translation>Note: </translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>確認中...</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>課題の一覧</source>
        <translation>Issue list</translation>
    </message>
    <message>
        <source>↺ 今すぐ確認</source>
        <translation>↺ Check Now</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>監視</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>未読</source>
        <translation>Unread</translation>
    </message>
    <message>
        <source>📌 ピン留め</source>
        <translation>📌 Pinned</translation>
    </message>
    <message>
        <source>表示する一覧</source>
        <translation>Lists</translation>
    </message>
    <message>
        <source>ピン留めする課題キー</source>
        <translation>Issue key to pin</translation>
    </message>
    <message>
        <source>課題キー (例: PROJ-123 件名) を貼り付けてピン留め</source>
        <translation>Paste an issue key to pin it (e.g. PROJ-123 Subject)</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Pin</translation>
    </message>
    <message>
        <source>CSV エクスポート</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>未読 (%1)</source>
        <translation>Unread (%1)</translation>
    </message>
    <message>
        <source>未読の更新はありません</source>
        <translation>No unread updates</translation>
    </message>
    <message>
        <source>ピン留めされた課題はありません</source>
        <translation>No pinned issues</translation>
    </message>
    <message>
        <source>次回確認: %1</source>
        <translation>Next check: %1</translation>
    </message>
    <message>
        <source>課題キー (例: PROJ-123) が含まれていません</source>
        <translation>No issue key (e.g. PROJ-123) found in the text</translation>
    </message>
    <message>
        <source>課題が見つかりませんでした</source>
        <translation>Issue not found</translation>
    </message>
    <message>
        <source>課題を確認できませんでした

</source>
        <translation>Could not look up the issue

</translation>
    </message>
    <message>
        <source>接続できませんでした（ネットワークを確認）</source>
        <translation>Could not connect (check the network)</translation>
    </message>
    <message>
        <source>リクエストが多すぎます（しばらく待ってから再度お試しください）</source>
        <translation>Too many requests (wait a while and try again)</translation>
    </message>
    <message>
        <source>サーバーの応答を読み取れませんでした</source>
        <translation>Could not read the server&apos;s response</translation>
    </message>
    <message>
        <source>データファイルに保存できませんでした</source>
        <translation>Could not save to the data file</translation>
    </message>
    <message>
        <source>確認中にエラーが発生しました</source>
        <translation>An error occurred while checking</translation>
    </message>
    <message>
        <source>Backlog サーバーのエラーです（HTTP %1）</source>
        <translation>Backlog server error (HTTP %1)</translation>
    </message>
    <message>
        <source>サーバーが要求を受け付けませんでした（HTTP %1）</source>
        <translation>The server rejected the request (HTTP %1)</translation>
    </message>
    <message>
        <source>エクスポートする未読課題がありません</source>
        <translation>No unread issues to export</translation>
    </message>
    <message numerus="yes">
        <source>%n件をエクスポートし、既読にしました</source>
        <translation>
            <numerusform>Exported %n issue and marked it as read</numerusform>
            <numerusform>Exported %n issues and marked them as read</numerusform>
        </translation>
    </message>
    <message>
        <source>CSVファイルを書き込めませんでした。未読の課題はそのまま残っています。

%1

%2</source>
        <translation>Could not write the CSV file. Your unread issues are still unread.

%1

%2</translation>
    </message>
    <message>
        <source>設定を保存できませんでした。

%1</source>
        <translation>Could not save the settings.

%1</translation>
    </message>
    <message>
        <source>データファイルを更新できませんでした。

%1</source>
        <translation>Could not update the data file.

%1</translation>
    </message>
    <message>
        <source>一覧を読み込めませんでした。
%1</source>
        <translation>Could not load the list.
%1</translation>
    </message>
    <message>
        <source>CSV ファイル (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
</context>
<context>
    <name>Notification</name>
    <message>
        <source>設定を開く</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>更新: %1</source>
        <translation>Update in %1</translation>
    </message>
    <message>
        <source>Backlogで開く</source>
        <translation>Open in Backlog</translation>
    </message>
    <message numerus="yes">
        <source>ほか %n 件の更新</source>
        <translation>
            <numerusform>%n more update</numerusform>
            <numerusform>%n more updates</numerusform>
        </translation>
    </message>
    <message>
        <source>未読一覧ですべて確認できます</source>
        <translation>See them all in the Unread list</translation>
    </message>
    <message>
        <source>未読一覧を開く</source>
        <translation>Open Unread List</translation>
    </message>
</context>
<context>
    <name>Projects</name>
    <message>
        <source>全プロジェクト登録済み</source>
        <translation>All projects added</translation>
    </message>
    <message>
        <source>↑先にAPI認証を完了してください</source>
        <translation>↑ Authenticate your spaces first</translation>
    </message>
    <message>
        <source>追加するプロジェクト</source>
        <translation>Project to add</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>プロジェクトを追加</source>
        <translation>Add Project</translation>
    </message>
    <message>
        <source>設定されていません</source>
        <translation>No projects yet</translation>
    </message>
    <message>
        <source>%1 の通知対象</source>
        <translation>Notifications for %1</translation>
    </message>
    <message>
        <source>%1 の監視をやめる</source>
        <translation>Stop monitoring %1</translation>
    </message>
    <message>
        <source>監視プロジェクトの置き換え</source>
        <translation>Replace Monitored Project</translation>
    </message>
    <message>
        <source>プロジェクトキー %1 はスペース「%2」のプロジェクトとして監視中です。
同じキーのプロジェクトは一つしか監視できません。

スペース「%2」の %1 の監視をやめて、スペース「%3」の %1 を監視しますか？</source>
        <translation>The project key %1 is already monitored in the space “%2”.
Only one project per key can be monitored.

Stop monitoring %1 in “%2” and monitor %1 in “%3” instead?</translation>
    </message>
</context>
<context>
    <name>Reset</name>
    <message>
        <source>スタートアップ削除: </source>
        <translation>Could not remove the autostart entry: </translation>
    </message>
    <message>
        <source>APIキー削除: </source>
        <translation>Could not remove the API keys: </translation>
    </message>
    <message>
        <source>設定フォルダ削除: </source>
        <translation>Could not remove the settings folder: </translation>
    </message>
    <message>
        <source>設定リセット</source>
        <translation>Reset Settings</translation>
    </message>
    <message>
        <source>設定ファイル・データベース・スタートアップ登録をすべて削除してアプリを終了します。

よろしいですか？</source>
        <translation>This deletes the settings file, the database and the autostart entry, then quits Kanvio.

Continue?</translation>
    </message>
    <message>
        <source>一部削除できませんでした</source>
        <translation>Some Items Could Not Be Removed</translation>
    </message>
    <message>
        <source>リセット完了</source>
        <translation>Reset Complete</translation>
    </message>
    <message>
        <source>設定ファイル・DB・スタートアップ登録をすべて削除します
アプリ（exe）を削除する前に実行してください</source>
        <translation>Deletes the settings file, the database and the startup shortcut.
Do this before you uninstall Kanvio.</translation>
    </message>
    <message>
        <source>設定ファイル・DB・スタートアップ登録をすべて削除します
アプリを削除する前に実行してください</source>
        <translation>Deletes the settings file, the database and the autostart entry.
Do this before you remove Kanvio.</translation>
    </message>
    <message>
        <source>設定をすべて削除しました
Kanvio.exe を削除すればアンインストール完了です</source>
        <translation>All settings have been deleted.
To finish, uninstall Kanvio (Settings › Apps).</translation>
    </message>
    <message>
        <source>設定をすべて削除しました
Kanvio を削除すればアンインストール完了です</source>
        <translation>All settings have been deleted.
To finish, remove Kanvio with your package manager.</translation>
    </message>
    <message>
        <source>

残りの項目は手動で削除してください</source>
        <translation>

Please remove the remaining items yourself.</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>更新日（新しい順）</source>
        <translation>Updated (newest first)</translation>
    </message>
    <message>
        <source>更新日（古い順）</source>
        <translation>Updated (oldest first)</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>ワークスペース設定</source>
        <translation>Spaces</translation>
    </message>
    <message>
        <source>通知設定</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>表示・起動設定</source>
        <translation>Display and startup</translation>
    </message>
    <message>
        <source>監視間隔</source>
        <translation>Check interval</translation>
    </message>
    <message>
        <source>監視プロジェクト管理</source>
        <translation>Monitored projects</translation>
    </message>
    <message>
        <source>設定リセット</source>
        <translation>Reset settings</translation>
    </message>
    <message>
        <source>開発支援</source>
        <translation>Support development</translation>
    </message>
    <message>
        <source>通知対象</source>
        <translation>Notify me about</translation>
    </message>
    <message>
        <source>デスクトップ通知を有効にする</source>
        <translation>Show desktop notifications</translation>
    </message>
    <message>
        <source>課題の並び順:</source>
        <translation>Sort issues by:</translation>
    </message>
    <message>
        <source>未読タブでメモ入力を有効にする</source>
        <translation>Allow notes in the Unread tab</translation>
    </message>
    <message>
        <source>※ カードが縦に長くなります</source>
        <translation>Makes the cards taller</translation>
    </message>
    <message>
        <source>間隔:</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>分&#x3000;（推奨: 15分）</source>
        <translation>minutes (recommended: 15)</translation>
    </message>
    <message>
        <source>※ 短い間隔は Backlog サーバーへの負荷が増加します</source>
        <translation>Shorter intervals put more load on Backlog&apos;s servers</translation>
    </message>
    <message>
        <source>設定をリセットしてアプリを終了する</source>
        <translation>Reset Settings and Quit</translation>
    </message>
    <message>
        <source>このアプリは無料でご利用いただけます
気に入ったら投げ銭で応援していただけると嬉しいです 🙏</source>
        <translation>Kanvio is free to use.
If you find it useful, a small tip is much appreciated 🙏</translation>
    </message>
    <message>
        <source>☕  投げ銭で応援する</source>
        <translation>☕  Leave a Tip</translation>
    </message>
    <message>
        <source>全て</source>
        <translation>All</translation>
    </message>
    <message>
        <source>自分が担当</source>
        <translation>Assigned to me</translation>
    </message>
    <message>
        <source>自分に通知</source>
        <translation>Where I&apos;m notified</translation>
    </message>
    <message>
        <source>Windows 起動時に自動起動する</source>
        <translation>Start when Windows starts</translation>
    </message>
    <message>
        <source>ログイン時に自動起動する</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>※ スタートアップフォルダへのショートカットで登録します</source>
        <translation>Adds a shortcut to the Startup folder</translation>
    </message>
    <message>
        <source>※ 自動起動フォルダ (~/.config/autostart) に登録します</source>
        <translation>Adds an entry to the autostart folder (~/.config/autostart)</translation>
    </message>
    <message>
        <source>このアプリは以下のサーバーとのみ通信します。それ以外への通信は行いません。
  • *.%1  /  *.%2  — Backlog API
  • %3  — バージョン確認</source>
        <translation>Kanvio connects only to the servers below, and nowhere else.
  • *.%1  /  *.%2  — Backlog API
  • %3  — version check</translation>
    </message>
    <message>
        <source>スタートアップの設定に失敗しました:
%1</source>
        <translation>Could not change the autostart setting:
%1</translation>
    </message>
    <message>
        <source>すぐに通知（1分ごとに新着を確認）</source>
        <translation>Quick notifications (check for changes every minute)</translation>
    </message>
    <message>
        <source>※ スペースごとに1分に1回だけ更新の有無を確認し、変化のあったプロジェクトをすぐに確認します</source>
        <translation>Checks each space for changes once a minute, then updates changed projects right away</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>すでに起動しています。
タスクトレイのアイコンから操作してください。</source>
        <translation>Kanvio is already running.
Use its icon in the system tray.</translation>
    </message>
    <message>
        <source>設定ファイルを読み込めませんでした。ファイルはそのまま残してあります。

%1

%2</source>
        <translation>Could not read the settings file. The file was left untouched.

%1

%2</translation>
    </message>
    <message>
        <source>データファイルを開けませんでした。

%1

%2</source>
        <translation>Could not open the data file.

%1

%2</translation>
    </message>
    <message>
        <source>Windows 資格情報マネージャー</source>
        <translation>Windows Credential Manager</translation>
    </message>
    <message>
        <source>Secret Service (GNOME キーリング / KWallet)</source>
        <translation>Secret Service (GNOME Keyring / KWallet)</translation>
    </message>
    <message>
        <source>APIキーの保存先 (%1) を読み取れませんでした。何も変更せずに終了します。
キーリングが起動してロック解除されているか確認してください。

%2</source>
        <translation>Could not read the API key store (%1). Kanvio will quit without changing anything.
Check that the keyring is running and unlocked.

%2</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>押すと設定を開きます</source>
        <translation>Click to open Settings</translation>
    </message>
    <message>
        <source>押すと今すぐ確認します</source>
        <translation>Click to check now</translation>
    </message>
    <message>
        <source>。</source>
        <translation>. </translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>今すぐ確認</source>
        <translation>Check Now</translation>
    </message>
    <message>
        <source>終了</source>
        <comment>the tray menu&apos;s last item, on Windows</comment>
        <translation>Exit</translation>
    </message>
    <message>
        <source>終了</source>
        <comment>the tray menu&apos;s last item, on Linux</comment>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>UpdateBanner</name>
    <message>
        <source>  🆕 v%1 が公開されました。クリックして確認する  </source>
        <translation>  🆕 Version %1 is available. Click for details  </translation>
    </message>
</context>
<context>
    <name>Workspaces</name>
    <message>
        <source>ワークスペース %1 の状態: %2</source>
        <translation>Status of space %1: %2</translation>
    </message>
    <message>
        <source>全組織を認証してプロジェクト一覧を取得</source>
        <translation>Authenticate Spaces and Load Projects</translation>
    </message>
    <message>
        <source>認証中...</source>
        <translation>Authenticating…</translation>
    </message>
    <message>
        <source>スペース名</source>
        <translation>Space ID</translation>
    </message>
    <message>
        <source>APIキー</source>
        <translation>API key</translation>
    </message>
    <message>
        <source>＋ ワークスペースを追加</source>
        <translation>+ Add Space</translation>
    </message>
    <message>
        <source>🔒  通信先について</source>
        <translation>🔒  Where Kanvio connects</translation>
    </message>
    <message>
        <source>例: myorg</source>
        <translation>e.g. myorg</translation>
    </message>
    <message>
        <source>スペース名 %1</source>
        <translation>Space ID %1</translation>
    </message>
    <message>
        <source>APIキー %1</source>
        <translation>API key %1</translation>
    </message>
    <message>
        <source>ワークスペース %1 を削除</source>
        <translation>Remove space %1</translation>
    </message>
    <message>
        <source>スペース名とAPIキーを入力してください</source>
        <translation>Enter the Space ID and the API key</translation>
    </message>
    <message>
        <source>認証エラー</source>
        <translation>Authentication Error</translation>
    </message>
    <message>
        <source>認証成功</source>
        <translation>Authentication Complete</translation>
    </message>
    <message>
        <source>%1組織から%2件を取得しました。
監視対象を再登録してください。</source>
        <translation>Authenticated spaces: %1. Projects loaded: %2.
Choose the projects to monitor again.</translation>
    </message>
    <message>
        <source>スペース名が見つかりません。
入力内容を確認してください。
（例: myorg.%1 → 「myorg」）</source>
        <translation>Space not found.
Check the Space ID you entered.
(e.g. myorg.%1 → “myorg”)</translation>
    </message>
    <message>
        <source>APIキーが無効または権限がありません。
APIキーを確認してください。</source>
        <translation>The API key is invalid or lacks permission.
Check the API key.</translation>
    </message>
    <message>
        <source>接続エラーが発生しました。
スペース名とネットワーク接続を確認してください。</source>
        <translation>Could not connect.
Check the Space ID and your network connection.</translation>
    </message>
    <message>
        <source>認証に失敗しました。
%1</source>
        <translation>Authentication failed.
%1</translation>
    </message>
</context>
</TS>
