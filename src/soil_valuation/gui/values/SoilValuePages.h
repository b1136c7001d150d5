#pragma once
// Makes the soil value pages and windows of the program and joins them: the
// yields, gross income and specific costs pages (registered as frmYields,
// frmValDoxod and frmZatrVU), the protocol dialog, the humus balance and
// economic indicators windows with their exports, and the chart window of the
// soil varieties.
class SoilValues;
class TfrmBalansG;
class TfrmEcoInd;
class TfrmKoefData;
class TfrmMsgLog;
class TfrmProgress;
class TfrmSoilMatrix;
class TfrmTreeKLADR;
class TfrmZPGraph;
class TWndMain;
class Tdm;

struct SoilValuePages {
    SoilValues* values = nullptr;
    TfrmSoilMatrix* yields = nullptr;
    TfrmSoilMatrix* income = nullptr;
    TfrmSoilMatrix* costs = nullptr;
    TfrmKoefData* protocol = nullptr;
    TfrmBalansG* balance = nullptr;
    TfrmEcoInd* indicators = nullptr;
    // Opened by the chart button "tbGraph" of the soil variety page when that
    // page is registered first; it charts the page's unit ("cbZors") or area.
    TfrmZPGraph* charts = nullptr;
};

SoilValuePages RegisterSoilValuePages(TWndMain& main, Tdm& module, TfrmTreeKLADR* tree, TfrmMsgLog* msgLog);
