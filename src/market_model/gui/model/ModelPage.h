#pragma once
// The page "Определение стоимости" joined to the main window: registered as
// "frmParcels3St"; its analogs follow the factor set.
class TWndMain;
class Tdm;
class TfrmFactors;
class TfrmMsgLog;
class TfrmParcels3St;

TfrmParcels3St* RegisterModelPage(TWndMain& main, Tdm& module, TfrmMsgLog* msgLog, TfrmFactors* factors);
