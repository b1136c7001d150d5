#pragma once
// The KLADR picker of a table page: the frame placed in the page's tool bar,
// the region pushed into it by the main window, and a picked area reloading
// the page's rows.
class TTablePage;
class TfrmKLADR;
class TfrmTreeKLADR;

// Creates the page's picker over the address tree (none: no address is
// picked) and joins it to the page; the page owns it.
TfrmKLADR* AttachKLADRFrame(TTablePage& page, TfrmTreeKLADR* tree);
