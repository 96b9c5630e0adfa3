// The main window's recorded ranges: the slot list, recording, translating, renaming, deleting.
#include "app/main_window.h"

void TfrmMain::UpdateRangeList() {}

void TfrmMain::actRecordRangeExecute() {}

void TfrmMain::actRangeExecute() {}

void TfrmMain::actRenameRangeExecute() {}

void TfrmMain::actDeleteRangeExecute() {}

void TfrmMain::cmbRangeDropDown() {}

void TfrmMain::HookRangeDropdown() {}
