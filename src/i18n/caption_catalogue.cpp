/*
 * Holds the built-in caption table and three ways to read it. Each row gives a form, a key, the
 * default text, a use (Window or OnUse), the component the text goes to and which property it
 * sets. In this table, the component is empty exactly when the property is Title or None.
 * captionEntries hands out the whole table, captionKeys the distinct keys, and builtInCaption the
 * default text of one key. Keys are not unique: btnOcrModels, btnTranslateModels and
 * btnBlockModels all share SettingsDialog.Button.GetModels. For that reason, the readers by key
 * see each key once, at its first row.
 */
#include "i18n/caption_catalogue.h"

namespace {

// clang-format off
constexpr TCaptionEntry kEntries[] = {
    // Main
    {u"Main", u"Main.Menu.SelectWindow.Hint", u"ウィンドウ選択", TCaptionUse::Window, u"actSelectWindow", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.SelectRange.Hint", u"範囲選択 (Ctrl+Shift+S)", TCaptionUse::Window, u"actSelectRange", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.TranslateRange.Hint", u"範囲翻訳 (Ctrl+Shift+R)", TCaptionUse::Window, u"actTranslateRange", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.RecordRange.Hint", u"範囲記録", TCaptionUse::Window, u"actRecordRange", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Range.Hint", u"記録範囲翻訳 (Ctrl+Shift+[1-9])", TCaptionUse::Window, u"actRange", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.All.Hint", u"全体翻訳 (Ctrl+Shift+A)", TCaptionUse::Window, u"actAll", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Block.Hint", u"ブロック翻訳 (Ctrl+Shift+B)", TCaptionUse::Window, u"actBlock", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Overlay.Caption", u"重ねて表示", TCaptionUse::Window, u"actOverlay", TCaptionProperty::Caption},
    {u"Main", u"Main.Menu.Overlay.Hint", u"重ねて表示 (Ctrl+Shift+O)", TCaptionUse::Window, u"actOverlay", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Watch.Caption", u"自動翻訳を続ける", TCaptionUse::Window, u"actWatch", TCaptionProperty::Caption},
    {u"Main", u"Main.Menu.Watch.Hint", u"変化したら自動で翻訳 (Ctrl+Shift+L)", TCaptionUse::Window, u"actWatch", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Capture.Hint", u"キャプチャー表示", TCaptionUse::Window, u"actCapture", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.DeleteRange.Caption", u"翻訳範囲の削除", TCaptionUse::Window, u"actDeleteRange", TCaptionProperty::Caption},
    {u"Main", u"Main.Menu.DeleteRange.Hint", u"翻訳範囲の削除", TCaptionUse::Window, u"actDeleteRange", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.RenameRange.Caption", u"翻訳範囲の名前変更", TCaptionUse::Window, u"actRenameRange", TCaptionProperty::Caption},
    {u"Main", u"Main.Menu.RenameRange.Hint", u"翻訳範囲の名前変更", TCaptionUse::Window, u"actRenameRange", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Stop.Hint", u"中断", TCaptionUse::Window, u"tlbStop", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Settings.Hint", u"設定", TCaptionUse::Window, u"tlbSettings", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Usage.Hint", u"使い方", TCaptionUse::Window, u"tlbUsage", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.About.Hint", u"Quillmereについて", TCaptionUse::Window, u"tlbAbout", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.AdditionalInstruction.Hint", u"追加指示", TCaptionUse::Window, u"spbAdditionalInstruction", TCaptionProperty::Hint},
    {u"Main", u"Main.Menu.Translate.Hint", u"テキスト翻訳", TCaptionUse::Window, u"spbTranslate", TCaptionProperty::Hint},
    {u"Main", u"Main.CheckBox.AutoTranslation.Hint", u"文字認識の後に自動で翻訳をする", TCaptionUse::Window, u"ckbAutoTranslation", TCaptionProperty::Hint},
    {u"Main", u"Main.Message.DeleteRect", u"%s を削除します。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Message.RangeName", u"翻訳範囲の名前", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Message.NewName", u"新しい名前", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Message.HotKeyDisabled", u"%s は無効です。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Message.FileNotFound", u"ファイルが見つかりません。[%s]", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Message.WatchPaused", u"1分あたりの上限（%s 回）に達したため、自動翻訳を一時停止しました。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Message.WatchPausedHint", u"自動翻訳は一時停止中です (Ctrl+Shift+L)", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Message.WatchResumed", u"自動翻訳を再開しました。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.Capture", u"キャプチャ %s ms", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.Encode", u"PNG %s ms", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.Thinking", u"思考 %s 秒", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.FirstText", u"最初の文字 %s 秒", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.Done", u"完了 %s 秒", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.Tokens", u"%s トークン", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.TokensPerSecond", u"%s トークン/秒", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.Translation", u"翻訳:", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.ThinkingNow", u"モデルが考えています… %s 秒", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.Sent", u"送信完了 %s 秒", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.NewConnection", u"新しい接続 %s ms", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.KeptConnection", u"接続を再利用", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.Status.RequestSize", u"リクエスト %s KB", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"Main.DefaultTranslateInstruction", u"Translate into Japanese and display only the results.", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"Main", u"File.Usage", u"ja.html", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    // Capture
    {u"Capture", u"Capture.Title", u"キャプチャー表示", TCaptionUse::Window, u"", TCaptionProperty::Title},
    {u"Capture", u"Capture.Label.Message", u"マウスドラッグで翻訳対象の範囲を指定します。", TCaptionUse::Window, u"lblMessage", TCaptionProperty::Caption},
    {u"Capture", u"Capture.CheckBox.AutoClose", u"範囲指定後に自動で閉じる", TCaptionUse::Window, u"ckbAutoClose", TCaptionProperty::Caption},
    {u"Capture", u"Capture.Button.Capture", u"キャプチャー", TCaptionUse::OnUse, u"btnCapture", TCaptionProperty::Caption},
    {u"Capture", u"Capture.Button.Paste", u"貼り付け", TCaptionUse::Window, u"btnPaste", TCaptionProperty::Caption},
    {u"Capture", u"Capture.Button.Translate", u"範囲翻訳", TCaptionUse::Window, u"btnTranslate", TCaptionProperty::Caption},
    {u"Capture", u"Capture.Button.All", u"全体翻訳", TCaptionUse::Window, u"btnAll", TCaptionProperty::Caption},
    {u"Capture", u"Capture.Button.Block", u"ブロック翻訳", TCaptionUse::Window, u"btnBlock", TCaptionProperty::Caption},
    {u"Capture", u"Capture.ComboBox.Delay.Hint", u"キャプチャー実行までの待ち時間", TCaptionUse::Window, u"cmbDelay", TCaptionProperty::Hint},
    {u"Capture", u"Capture.Message.CaptureFail", u"キャプチャーに失敗しました。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    // SelectWindow
    {u"SelectWindow", u"SelectWindow.Title", u"ウィンドウ選択", TCaptionUse::Window, u"", TCaptionProperty::Title},
    {u"SelectWindow", u"SelectWindow.Label.Message", u"翻訳対象のウィンドウを選んでください。\r\n対象のアプリケーションが起動前の場合は、アプリケーションを起動して「更新」ボタンを押してください。", TCaptionUse::Window, u"lblMessage", TCaptionProperty::Caption},
    {u"SelectWindow", u"SelectWindow.Button.Refresh", u"更新", TCaptionUse::Window, u"btnRefresh", TCaptionProperty::Caption},
    {u"SelectWindow", u"SelectWindow.Button.OK", u"OK", TCaptionUse::Window, u"btnOK", TCaptionProperty::Caption},
    // SettingsDialog
    {u"SettingsDialog", u"SettingsDialog.Title", u"Quillmereの設定", TCaptionUse::Window, u"", TCaptionProperty::Title},
    {u"SettingsDialog", u"SettingsDialog.Label.Ocr", u"文字認識", TCaptionUse::Window, u"lblOcr", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.OcrEndpoint", u"エンドポイント", TCaptionUse::Window, u"lblOcrEndpoint", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.OcrModels", u"モデル", TCaptionUse::Window, u"lblOcrModels", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.OcrApiKey", u"API Key", TCaptionUse::Window, u"lblOcrApiKey", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.GetModels", u"モデル取得", TCaptionUse::Window, u"btnOcrModels", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.GetModels.Hint", u"エンドポイント入力後にクリックしてください", TCaptionUse::Window, u"btnOcrModels", TCaptionProperty::Hint},
    {u"SettingsDialog", u"SettingsDialog.Button.ApiKey.Hint", u"API Keyを設定する場合にクリックしてください", TCaptionUse::Window, u"btnOcrApiKey", TCaptionProperty::Hint},
    {u"SettingsDialog", u"SettingsDialog.Label.Translate", u"翻訳", TCaptionUse::Window, u"lblTranslate", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.CheckBox.SameAsOcr", u"文字認識と同じ", TCaptionUse::Window, u"ckbTranslate", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.TranslateEndpoint", u"エンドポイント", TCaptionUse::Window, u"lblTranslateEndpoint", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.TranslateModels", u"モデル", TCaptionUse::Window, u"lblTranslateModels", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.TranslateApiKey", u"API Key", TCaptionUse::Window, u"lblTranslateApiKey", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.GetModels", u"モデル取得", TCaptionUse::Window, u"btnTranslateModels", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.GetModels.Hint", u"エンドポイント入力後にクリックしてください", TCaptionUse::Window, u"btnTranslateModels", TCaptionProperty::Hint},
    {u"SettingsDialog", u"SettingsDialog.Button.ApiKey.Hint", u"API Keyを設定する場合にクリックしてください", TCaptionUse::Window, u"btnTranslateApiKey", TCaptionProperty::Hint},
    {u"SettingsDialog", u"SettingsDialog.Label.Block", u"ブロック検出", TCaptionUse::Window, u"lblBlock", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.CheckBox.SameAsOcr", u"文字認識と同じ", TCaptionUse::Window, u"ckbBlock", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.BlockEndpoint", u"エンドポイント", TCaptionUse::Window, u"lblBlockEndpoint", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.BlockModels", u"モデル", TCaptionUse::Window, u"lblBlockModels", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.BlockApiKey", u"API Key", TCaptionUse::Window, u"lblBlockApiKey", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.GetModels", u"モデル取得", TCaptionUse::Window, u"btnBlockModels", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.GetModels.Hint", u"エンドポイント入力後にクリックしてください", TCaptionUse::Window, u"btnBlockModels", TCaptionProperty::Hint},
    {u"SettingsDialog", u"SettingsDialog.Button.ApiKey.Hint", u"API Keyを設定する場合にクリックしてください", TCaptionUse::Window, u"btnBlockApiKey", TCaptionProperty::Hint},
    {u"SettingsDialog", u"SettingsDialog.Label.Instruction", u"翻訳指示", TCaptionUse::Window, u"lblInstruction", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.InstructionMemo", u"(翻訳指示がない場合の指示)", TCaptionUse::Window, u"lblInstructionMemo", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.ImageSize", u"画像サイズ", TCaptionUse::Window, u"lblImageSize", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.ImagePositionType", u"座標タイプ", TCaptionUse::Window, u"lblImagePositionType", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.Language", u"言語", TCaptionUse::Window, u"lblLanguage", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.Style", u"スタイル", TCaptionUse::Window, u"lblStyle", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.StyleNote", u"設定は次回起動時から有効になります。", TCaptionUse::Window, u"lblStyleNote", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.Watch", u"自動翻訳", TCaptionUse::Window, u"lblWatch", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.WatchSettle", u"静止を待つ時間", TCaptionUse::Window, u"lblWatchSettle", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.WatchThreshold", u"無視する小さな変化", TCaptionUse::Window, u"lblWatchThreshold", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.WatchLimit", u"1分あたりの上限", TCaptionUse::Window, u"lblWatchLimit", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.Requests", u"リクエスト", TCaptionUse::Window, u"lblRequests", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.ImageMaxSide", u"送信する画像の長辺の上限", TCaptionUse::Window, u"lblImageMaxSide", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Label.ImageMaxSideNote", u"大きなキャプチャは縮小して送信します (0: キャプチャのまま)。", TCaptionUse::Window, u"lblImageMaxSideNote", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.CheckBox.IncludeUsage", u"トークン数をサーバーに求める (stream_options)", TCaptionUse::Window, u"ckbIncludeUsage", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.OK", u"OK", TCaptionUse::Window, u"btnOk", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.Cancel", u"キャンセル", TCaptionUse::Window, u"btnCancel", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Menu.AI", u"AI", TCaptionUse::OnUse, u"tbsAi", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Menu.Translation", u"翻訳", TCaptionUse::OnUse, u"tbsTranslation", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Menu.Block", u"ブロック検出", TCaptionUse::OnUse, u"tbsBlock", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Menu.UI", u"UI", TCaptionUse::OnUse, u"tbsUi", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Menu.Requests", u"リクエスト", TCaptionUse::OnUse, u"tbsRequests", TCaptionProperty::Caption},
    {u"SettingsDialog", u"SettingsDialog.Button.ApiKeySet", u"設定済", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"SettingsDialog", u"SettingsDialog.Button.ApiKeyNotSet", u"未設定", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"SettingsDialog", u"SettingsDialog.Button.GetModels.Cancel", u"キャンセル", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"SettingsDialog", u"SettingsDialog.InputQuery.ApiKey.Title", u"API Key入力", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"SettingsDialog", u"SettingsDialog.InputQuery.OcrApiKey.Prompt", u"文字認識用API Key\r\n(空欄のままOKで設定削除)", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"SettingsDialog", u"SettingsDialog.InputQuery.TranslateApiKey.Prompt", u"翻訳用API Key\r\n(空欄のままOKで設定削除)", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"SettingsDialog", u"SettingsDialog.InputQuery.BlockApiKey.Prompt", u"ブロック検出用API Key\r\n(空欄のままOKで設定削除)", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"SettingsDialog", u"SettingsDialog.Message.EndpointChanged", u"エンドポイントが変わりました。\r\nAPI Keyを削除しますか？", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    // Instruction
    {u"Instruction", u"Instruction.Title", u"追加指示", TCaptionUse::Window, u"", TCaptionProperty::Title},
    {u"Instruction", u"Instruction.Label.Instruction", u"翻訳についてての指示ができます（例：文体、トーンの指定）", TCaptionUse::Window, u"lblInstruction", TCaptionProperty::Caption},
    {u"Instruction", u"Instruction.Button.OK", u"OK", TCaptionUse::Window, u"btnOk", TCaptionProperty::Caption},
    {u"Instruction", u"Instruction.Button.Cancel", u"キャンセル", TCaptionUse::Window, u"btnCancel", TCaptionProperty::Caption},
    // OcrRect
    {u"OcrRect", u"OcrRect.Title", u"翻訳範囲", TCaptionUse::Window, u"", TCaptionProperty::Title},
    {u"OcrRect", u"OcrRect.Label.List", u"保存する場所を選んでください。", TCaptionUse::Window, u"lblList", TCaptionProperty::Caption},
    {u"OcrRect", u"OcrRect.Label.Info", u"名称の変更や設定の削除をする場合は、メインフォームのブルダウンリストを右クリックしてください。", TCaptionUse::Window, u"lblInfo", TCaptionProperty::Caption},
    {u"OcrRect", u"OcrRect.Label.Name", u"保存する名前を入力してください。", TCaptionUse::Window, u"lblName", TCaptionProperty::Caption},
    {u"OcrRect", u"OcrRect.Label.Rect", u"座標情報", TCaptionUse::Window, u"lblRect", TCaptionProperty::Caption},
    {u"OcrRect", u"OcrRect.Button.OK", u"OK", TCaptionUse::Window, u"btnOk", TCaptionProperty::Caption},
    {u"OcrRect", u"OcrRect.Button.Cancel", u"キャンセル", TCaptionUse::Window, u"btnCancel", TCaptionProperty::Caption},
    {u"OcrRect", u"OcrRect.Message.SelectLocation", u"保存する場所を選んでください。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    // History
    {u"History", u"History.Title", u"履歴", TCaptionUse::Window, u"", TCaptionProperty::Title},
    {u"History", u"History.Label.Search", u"検索", TCaptionUse::Window, u"lblSearch", TCaptionProperty::Caption},
    {u"History", u"History.Edit.Search.Hint", u"ウィンドウのタイトル、認識したテキスト、翻訳から探します (Ctrl+F)", TCaptionUse::Window, u"edtSearch", TCaptionProperty::Hint},
    {u"History", u"History.Label.Recognized", u"認識したテキスト", TCaptionUse::Window, u"lblRecognized", TCaptionProperty::Caption},
    {u"History", u"History.Label.Translation", u"翻訳", TCaptionUse::Window, u"lblTranslation", TCaptionProperty::Caption},
    {u"History", u"History.Button.Copy", u"コピー", TCaptionUse::Window, u"btnCopy", TCaptionProperty::Caption},
    {u"History", u"History.Button.Copy.Hint", u"認識したテキストと翻訳をクリップボードにコピーします", TCaptionUse::Window, u"btnCopy", TCaptionProperty::Hint},
    {u"History", u"History.Button.Retranslate", u"再翻訳", TCaptionUse::Window, u"btnRetranslate", TCaptionProperty::Caption},
    {u"History", u"History.Button.Retranslate.Hint", u"認識したテキストをメインウィンドウでもう一度翻訳します", TCaptionUse::Window, u"btnRetranslate", TCaptionProperty::Hint},
    {u"History", u"History.Button.Delete", u"削除", TCaptionUse::Window, u"btnDelete", TCaptionProperty::Caption},
    {u"History", u"History.Button.Delete.Hint", u"選択した履歴を削除します (Delete)", TCaptionUse::Window, u"btnDelete", TCaptionProperty::Hint},
    {u"History", u"History.Button.Clear", u"すべて削除", TCaptionUse::Window, u"btnClear", TCaptionProperty::Caption},
    {u"History", u"History.Message.ConfirmClear", u"履歴をすべて削除します。よろしいですか？", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"History", u"History.Message.Unavailable", u"履歴ファイルを開けないため、履歴を表示できません。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"History", u"History.Message.Empty", u"履歴はまだありません。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"History", u"History.Message.NoMatch", u"一致する履歴はありません。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
    {u"History", u"History.Message.ReadFailed", u"履歴を読み込めませんでした。", TCaptionUse::OnUse, u"", TCaptionProperty::None},
};
// clang-format on

} // namespace

// The span views the array itself, which has static storage. It therefore stays valid for the
// whole run and lists every row in table order, repeated keys included, so each component row can
// be reached.
std::span<const TCaptionEntry> captionEntries() {
    return kEntries;
}

// Distinct keys, in order of first appearance; a key repeated for a further component is skipped
// by the contains check. For example, SettingsDialog.CheckBox.SameAsOcr, used by both ckbTranslate
// and ckbBlock, is listed once, at the place of ckbTranslate's row. The result therefore has fewer
// items than captionEntries whenever a key repeats.
QStringList captionKeys() {
    QStringList keys;
    for (const TCaptionEntry &entry : kEntries) {
        const QString key = entry.key.toString();
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

// Linear search for the first row whose key matches; later rows that repeat the key are never
// reached. In this table every repeat carries the same text, so which row wins changes nothing. A
// repeat given different text, however, would never be returned from here. The form column plays
// no part: File.Usage is found by its key alone, although its row stands under Main.
QString builtInCaption(QStringView key) {
    for (const TCaptionEntry &entry : kEntries) {
        // Exact, case-sensitive comparison of the whole key. A different case or a prefix such as
        // Main.Menu matches no row.
        if (entry.key == key)
            return entry.defaultText.toString();
    }
    // Every row in this table has non-empty text, so an empty result means the key is not in the
    // table.
    return {};
}
