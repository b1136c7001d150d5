#pragma once
// The dialog of a splitting factor: the factors of the node's own ranges
// that do not split it yet (red: one that splits an ancestor), their span,
// and the way of splitting (not at all, into a number of ranges, by a
// step) with its number.
#include <QDialog>
#include <optional>
#include <vector>

#include "market_model/groups/Groupings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct sqlite3;

class TfrmAddGroupFactor : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddGroupFactor(QWidget* parent = nullptr);

    QListWidget* lbFactors = nullptr;
    QLineEdit *edMin = nullptr, *edMax = nullptr, *edData = nullptr;
    QCheckBox* cbGroupBreak = nullptr;
    QGroupBox* gbBreak = nullptr;
    QComboBox* cbTypeBreak = nullptr;
    QPushButton* bbOk = nullptr;
    QLabel* lbDataError = nullptr; // what is wrong with the count or the step typed

    struct Choice {
        qint64 factorId = 0;
        SplitWay way = SplitWay::Whole;
        double value = 0;
    };

    // Fills the list from the node's candidates and chooses the first.
    void FormShow(sqlite3* db, const std::vector<SplitCandidate>& candidates);
    // What was chosen (valid after OK).
    Choice Chosen() const;

    void lbFactorsClick();
    void cbTypeBreakSelect();
    void UpdateOkButton();

private:
    const SplitCandidate* current() const;
    sqlite3* db_ = nullptr;
    std::vector<SplitCandidate> candidates_;
};
