// Every setting of settings.db, one line each: its kind, its key (which is also the name of
// its accessors in TAppSettings: Key() and SetKey()) and its initial value. Included where
// QUILLMERE_SETTING is defined; no include guard on purpose.
//
// A role's CA file is a PEM file that the TLS connection to its endpoint trusts; empty: the
// system's certificates.
//
// Kinds: Text, Integer, Flag, Secret (an API key, stored protected), and the bounded integers
// of app_settings.h, whose stored values outside their range read as the nearest end:
// DelayIndex (0 to 9), WatchSettle (50 to 10000 ms), WatchThreshold (0 to 10000 hundredths of
// a percent), WatchRate (1 to 600 a minute), ImageSide (0 to 16384 pixels), AnswerLength (0 to
// 100000000 characters) and HistorySize (1 to 1000000 entries).
QUILLMERE_SETTING(Text, OcrEndpoint, QString())
QUILLMERE_SETTING(Text, OcrModel, QString())
QUILLMERE_SETTING(Secret, OcrApiKey, QString())
QUILLMERE_SETTING(Text, OcrCaFile, QString())
QUILLMERE_SETTING(Flag, TranslateSameAsOcr, false)
QUILLMERE_SETTING(Text, TranslateEndpoint, QString())
QUILLMERE_SETTING(Text, TranslateModel, QString())
QUILLMERE_SETTING(Secret, TranslateApiKey, QString())
QUILLMERE_SETTING(Text, TranslateCaFile, QString())
QUILLMERE_SETTING(Flag, BlockSameAsOcr, false)
QUILLMERE_SETTING(Text, BlockEndpoint, QString())
QUILLMERE_SETTING(Text, BlockModel, QString())
QUILLMERE_SETTING(Secret, BlockApiKey, QString())
QUILLMERE_SETTING(Text, BlockCaFile, QString())
QUILLMERE_SETTING(Text, TranslateInstruction, QString())
QUILLMERE_SETTING(Text, AdditionalInstruction, QString())
QUILLMERE_SETTING(Integer, ImageSize, 1000)
QUILLMERE_SETTING(Integer, ImagePositionType, 0)
QUILLMERE_SETTING(Text, Language, QString())
QUILLMERE_SETTING(Text, Style, QStringLiteral("Windows11 Modern Light"))
QUILLMERE_SETTING(Integer, FormMainLeft, 0)
QUILLMERE_SETTING(Integer, FormMainTop, 0)
QUILLMERE_SETTING(Integer, FormMainWidth, 1024)
QUILLMERE_SETTING(Integer, FormMainHeight, 768)
QUILLMERE_SETTING(Integer, TranslationPanelHeight, 350)
QUILLMERE_SETTING(Integer, FormCaptureLeft, 0)
QUILLMERE_SETTING(Integer, FormCaptureTop, 0)
QUILLMERE_SETTING(Integer, FormCaptureWidth, 1024)
QUILLMERE_SETTING(Integer, FormCaptureHeight, 768)
QUILLMERE_SETTING(DelayIndex, CaptureDelay, 0)
QUILLMERE_SETTING(Flag, AutoClose, false)
QUILLMERE_SETTING(Flag, AutoTranslation, true)
// Watching: how long the picture must stay still after a change, the share of changed pixels
// below which a change is ignored, and the most requests it sends a minute.
QUILLMERE_SETTING(WatchSettle, WatchSettleTime, 400)
QUILLMERE_SETTING(WatchThreshold, WatchChangeThreshold, 20)
QUILLMERE_SETTING(WatchRate, WatchRequestsPerMinute, 20)
// Requests: ask the server for a usage chunk ("stream_options"; it changes the request body,
// so it is off unless chosen), the longest side of an image sent (0: as captured), and the
// most characters one answer may stream, thinking included, before the job is ended with what
// arrived (a model caught in a loop streams for ever; 0: no bound).
QUILLMERE_SETTING(Flag, StreamIncludeUsage, false)
QUILLMERE_SETTING(ImageSide, ImageMaxSide, 0)
QUILLMERE_SETTING(AnswerLength, MaxAnswerLength, 200000)
// History: every finished job kept in history.db (off: nothing is written), and how many.
QUILLMERE_SETTING(Flag, HistoryEnabled, true)
QUILLMERE_SETTING(HistorySize, HistoryLimit, 10000)
