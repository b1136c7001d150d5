/*
 * Walks an export over areas and units, one file at a time. start() lays out the whole plan up
 * front; step() hands one entry to the export callback and sets the state from its result; run()
 * repeats that until the state leaves Running. The units object is held by reference, so it must
 * outlive the loop.
 */
#include "grid/ExportLoop.h"

#include <QFileInfo>

QString ExportFileStem(const QString& text)
{
    QString s = text;
    for (QChar& c : s)
        if (c < QChar(32) || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = u'_';
    s = s.trimmed();
    while (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

ExportLoop::State ExportLoop::start(const ExportChoice& choice)
{
    steps_.clear();
    next_ = 0;
    exported_ = 0;
    folder_.clear();
    error_.clear();
    std::vector<ExportArea> areas{choice.area};
    if (choice.allAreas) {
        const std::vector<ExportArea> more = units_.areasAfter(choice.area);
        areas.insert(areas.end(), more.begin(), more.end());
    }
    for (const ExportArea& area : areas) {
        std::vector<std::optional<ExportUnit>> units;
        // An area without units adds no step here, while the other branch adds one step per area
        // even when no unit is chosen. Two areas with three units each give six steps, area by
        // area.
        if (choice.allUnits)
            for (const ExportUnit& u : units_.unitsOf(area))
                units.emplace_back(u);
        else
            units.push_back(choice.unit);
        for (const auto& unit : units) {
            ExportStep s;
            s.index = int(steps_.size());
            s.area = area;
            s.unit = unit;
            QString stem = choice.headerText;
            if (choice.namedByArea) {
                stem += QStringLiteral(" (") + area.addressText;
                if (unit)
                    stem += QStringLiteral(" - ") + unit->name;
                stem += u')';
            }
            s.stem = ExportFileStem(stem);
            steps_.push_back(std::move(s));
        }
    }
    state_ = steps_.empty() ? State::Finished : State::Running;
    return state_;
}

ExportLoop::State ExportLoop::step()
{
    if (state_ != State::Running)
        return state_;
    // A copy, so the plan's own entry keeps its empty folder; Running guarantees that next_ is a
    // valid index.
    ExportStep s = steps_[next_];
    s.folder = folder_;
    const ExportStepResult r = export_(s);
    if (!r.ok) {
        // next_ stays on the entry that did not go through, and exported_ keeps the count of files
        // before it.
        error_ = r.error;
        state_ = r.error.isEmpty() ? State::Canceled : State::Failed;
        return state_;
    }
    ++exported_;
    // Every further file goes beside the first one without asking.
    if (folder_.isEmpty() && !r.savedFile.isEmpty())
        folder_ = QFileInfo(r.savedFile).absolutePath();
    if (++next_ >= steps_.size())
        state_ = State::Finished;
    return state_;
}

ExportLoop::State ExportLoop::run(const ExportChoice& choice)
{
    start(choice);
    while (state_ == State::Running)
        step();
    return state_;
}
