#pragma once
// The footer of the data grid: merged, bold blocks of text under the rows.
#include <QWidget>

class TPexDBGrid;

// The footer rows under the data rows: merged, bold blocks.
class TPexFooterView : public QWidget {
    Q_OBJECT
public:
    explicit TPexFooterView(TPexDBGrid* grid);
    QRect BlockRect(int left, int top, int right, int bottom) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPexDBGrid* grid_;
};
