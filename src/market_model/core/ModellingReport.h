#pragma once
// The modelling report of a group: one sheet with the three model formulas
// (the chosen model's in bold), the coefficients of the models by factor
// and the models' figures on both samples, every cell a text. The layout is
// computed first (cells, merges, one style per cell from the table of
// ranges) and then written by libxlsxwriter; .xls through LibreOffice as for
// the grid export. The file name keeps every character it has.
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <vector>

#include "market_model/ModelRecords.h"
#include "platform/Job.h"

class Feedback;
class GroupModelling;

// What the report shows, copied from the modelling of the group on display.
struct ModellingReportData {
    std::array<QString, 3> formulas; // linear, multiplicative, exponential
    int chosenModel = 0; // 1..3 the model whose formula is bold; 0 none
    struct Factor {
        QString label, name;
    };
    std::vector<Factor> factors; // the model factors in coefficient order
    std::array<std::vector<KOEF_MODEL_DATA>, 3> coefs;
    std::array<MODEL_INFO, 3> models;
};

ModellingReportData ModellingReportOf(const GroupModelling& modelling, int chosenModel);

// The style of one cell.
struct ReportStyle {
    bool bold = false;
    int align = -1; // horizontal: -1 none, 0 left, 1 right, 2 centre
    bool vcenter = false;
    bool wrap = false;
    std::array<int, 4> border{0, 0, 0, 0}; // left, top, right, bottom: 0 none, 1 thin, 2 thick
    bool operator<(const ReportStyle& o) const;
};

struct ReportLayout {
    int rows = 0, columns = 0; // the extent that carries texts or styles
    std::map<std::pair<int, int>, QString> texts; // (row, column) from 1, column 1 = A
    std::map<std::pair<int, int>, ReportStyle> styles;
    struct Merge {
        int row1, col1, row2, col2;
    };
    std::vector<Merge> merges;
    std::vector<double> widths; // columns A.. in characters
};

ReportLayout ModellingReportLayout(const ModellingReportData& data);

// Writes the workbook at path (.xlsx, or .xls / .ods converted); false with
// the reason in Russian in error. The feedback follows the rows and may
// cancel them: the file at path then stays as it was.
bool WriteModellingReport(const QString& path, const ModellingReportData& data, QString& error,
                          Feedback* feedback = nullptr);

// The report as a job (the page runs it under the progress window): Done
// with the path written, Canceled with the file at path as it was.
class ModellingReportJob : public Job {
public:
    ModellingReportJob(QString path, ModellingReportData data) : path_(std::move(path)), data_(std::move(data)) { }
    JobResult Run(Feedback& feedback) override;

private:
    QString path_;
    ModellingReportData data_;
};
