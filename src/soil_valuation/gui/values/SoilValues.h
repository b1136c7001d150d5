#pragma once
// The soil values shown by the yields, gross income and specific costs pages:
// one soil list (adsCalcPochvy of the soil part, SoilData(module)) and the yield calculation
// over it, whose matrices the three pages, the humus balance and the economic
// indicators read. Any page's choice of a land-use unit reopens the list and
// recalculates; a sort of the list recalculates, since the matrices follow its
// row order.
#include "soil_valuation/values/SoilMatrices.h"

#include <QObject>
#include <QPointer>
#include <functional>

class Tdm;
class TfrmMsgLog;

class SoilValues : public QObject {
    Q_OBJECT
public:
    explicit SoilValues(Tdm& module, QObject* parent = nullptr);
    ~SoilValues() override;

    Tdm& Module() const { return module_; }
    const soilvalues::SoilMatrices& Matrices() const { return matrices_; }
    soilvalues::SoilMatrices& Matrices() { return matrices_; }

    // The program's message log (the rejected soils are listed there). The
    // calculation runs as every job of the data module (its host).
    void SetMessageLog(TfrmMsgLog* log);

    // Opens the soils of the unit (zorId > 0), else of the district or the
    // region of the code, and recalculates. A database error is shown.
    void SelectLandUse(int zorId, const QString& kladr);
    // Recalculates the open list in its present row order.
    void CalculateYields();
    int ZorId() const { return zorId_; }
    QString Kladr() const { return kladr_; }
    // Reads the reference and normative tables again for the windows (an
    // edit of a coefficient); the yields stay as calculated.
    void RefreshTables();
    // The calculation protocol of the last run.
    QString DataProtocol() const;

    // The humus balance and the economic indicators windows: shown or hidden
    // by the view buttons of every page; visibilityChanged keeps the buttons
    // in step.
    std::function<void(bool)> ShowHumusWindow, ShowEcoWindow;
    std::function<void()> ShowProtocol; // the protocol dialog, refreshed when visible

signals:
    // The matrices changed (rows, values or order).
    void calculated();
    void humusWindowShown(bool visible);
    void ecoWindowShown(bool visible);
    void protocolChanged();

private:
    // The list reopened (or not) and calculated; a database error is shown.
    void recalculate(bool reopen);
    bool calculate();
    Tdm& module_;
    soilvalues::SoilMatrices matrices_;
    QPointer<TfrmMsgLog> msgLog_;
    int zorId_ = 0;
    QString kladr_;
};
