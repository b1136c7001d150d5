#pragma once
// The import button of a table page: opens the program's one import dialog
// with the page's kind, area and whether the area holds rows, and tells the
// page whether a load ran so that it reloads its rows. A page whose kind the
// import cannot load is left without it (its button says so).
class TTablePage;
class TfrmImportExcel;

void AttachWorkbookImport(TTablePage& page, TfrmImportExcel& dialog);
