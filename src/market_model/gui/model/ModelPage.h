#pragma once
// The page "Определение стоимости" made for the main window (hidden; the
// program registers it as "frmParcels3St"); its analogs follow the factor set.
class TWndMain;
class Tdm;
class TfrmFactors;
class TfrmMsgLog;
class TfrmParcels3St;

TfrmParcels3St* MakeModelPage(TWndMain& main, Tdm& module, TfrmMsgLog* msgLog, TfrmFactors* factors);
