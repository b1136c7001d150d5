#pragma once
// What the two modelling charts draw, without the window: the points of
// the deviation chart (the analogs of one sample with their market specific
// value and the value of one model, by the one model formula, on the same
// values the models were fitted on) and the places of the codes on the
// label chart of a qualitative factor.
#include <QString>
#include <vector>

class GroupModelling;

struct ModelChartPoint {
    qint64 analogId = 0;
    QString name;
    double market = 0; // SCCost
    double model = 0; // 0 when failed
    bool failed = false; // the model gives no value for the analog
    bool excluded = false;
    // False for an analog whose factor value is not known (an excluded analog
    // whose code has no label): its calculated point cannot be computed and
    // is not drawn.
    bool computable = true;
};

// The analogs of the training (odd positions) or control sample in the
// modelling's order, excluded ones included; names by analog row (may be
// shorter). The value is drawn as it is: negative and large values too,
// without the modelling's limits on the exponential; a failed model, a
// missing coefficient or a value that is not a finite number fails the point
// (drawn at 0); an unknown factor value leaves it out.
std::vector<ModelChartPoint> ModelChartPoints(const GroupModelling& modelling, int kind, bool training,
                                              const std::vector<QString>& names);

// The horizontal centre of every code on the label chart: the label values
// (ascending) spread over the plot's width, each inset by half a band
// (width / count); one code, or codes of one value, stand in the middle.
std::vector<int> LabelChartPositions(const std::vector<double>& values, int plotLeft, int plotWidth);
