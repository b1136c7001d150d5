/*
 * Loads one value factor into a dialog, lets the user edit it and hands it back as a FactorRecord
 * with its list of FactorValue. FormShow has to run before the dialog is executed: it fills the
 * controls and, through cbNumericClick, settles what is visible and enabled, which the constructor
 * leaves open. After that the signals wired in the constructor keep the controls in step with each
 * other. OK goes through accept, which closes the dialog once ValidateInput passes, and the caller
 * then reads Factor and Values straight from the controls.
 */
#include "market_model/factors/formAddFactor.h"
#include "grid/PlainText.h"

#include "shell/Functions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

TfrmAddFactor::TfrmAddFactor(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAddFactor"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(PlainLabel(QStringLiteral("Название фактора стоимости"), this), 0, 0, 1, 2);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(255);
    grid->addWidget(edName, 1, 0, 1, 2);
    cbModeling = new QCheckBox(QStringLiteral("Для моделирования"), this);
    cbModeling->setObjectName(QStringLiteral("cbModeling"));
    cbUse = new QCheckBox(QStringLiteral("Задействовать"), this);
    cbUse->setObjectName(QStringLiteral("cbUse"));
    cbNumeric = new QCheckBox(QStringLiteral("Количественный"), this);
    cbNumeric->setObjectName(QStringLiteral("cbNumeric"));
    grid->addWidget(cbNumeric, 2, 0);
    grid->addWidget(cbModeling, 2, 1);
    grid->addWidget(cbUse, 3, 1);
    Label3 = PlainLabel(QStringLiteral("Ед. измерения:"), this);
    edDimention = new QLineEdit(this);
    edDimention->setObjectName(QStringLiteral("edDimention"));
    edDimention->setMaxLength(50);
    grid->addWidget(Label3, 4, 0);
    grid->addWidget(edDimention, 4, 1);
    Label2 = PlainLabel(QStringLiteral("Источник данных"), this);
    cbDataSource = new QComboBox(this);
    cbDataSource->setObjectName(QStringLiteral("cbDataSource"));
    // The items follow the order of FactorDataSources, so a combo index is also a position in that
    // list; FormShow and cbDataSourceSelect rely on this. Index 0 is treated as "User".
    for (const FactorDataSource& source : FactorDataSources())
        cbDataSource->addItem(source.item);
    grid->addWidget(Label2, 5, 0);
    grid->addWidget(cbDataSource, 5, 1);
    layout->addLayout(grid);

    GroupBox1 = new QGroupBox(QStringLiteral("Значения качественного фактора"), this);
    auto* box = new QVBoxLayout(GroupBox1);
    DBFQValues = new QTableWidget(0, 2, GroupBox1);
    DBFQValues->setObjectName(QStringLiteral("DBFQValues"));
    DBFQValues->setHorizontalHeaderLabels({QStringLiteral("Значение"), QStringLiteral("Код")});
    DBFQValues->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    DBFQValues->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBFQValues->setSelectionMode(QAbstractItemView::SingleSelection);
    box->addWidget(DBFQValues);
    auto* buttons = new QHBoxLayout;
    btAdd = new QToolButton(GroupBox1);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btAdd->setText(QStringLiteral("+"));
    btAdd->setToolTip(QStringLiteral("Добавить значение"));
    btDel = new QToolButton(GroupBox1);
    btDel->setObjectName(QStringLiteral("btDel"));
    btDel->setText(QStringLiteral("-"));
    btDel->setToolTip(QStringLiteral("Удалить значение"));
    buttons->addWidget(btAdd);
    buttons->addWidget(btDel);
    buttons->addStretch();
    box->addLayout(buttons);
    layout->addWidget(GroupBox1, 1);
    // Takes the room the values leave when hidden: the fields above keep
    // beside their labels.
    layout->addStretch(0);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bbOk = new QPushButton(QStringLiteral("OK"), this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setDefault(true);
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    bottom->addWidget(bbOk);
    bottom->addWidget(bbCancel);
    layout->addLayout(bottom);

    // Connected after the controls are filled, so nothing done above runs a handler.
    connect(bbOk, &QPushButton::clicked, this, &TfrmAddFactor::accept);
    connect(bbCancel, &QPushButton::clicked, this, &TfrmAddFactor::reject);
    connect(cbNumeric, &QCheckBox::toggled, this, &TfrmAddFactor::cbNumericClick);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so FormShow
    // can restore a source without cbDataSourceSelect replacing the factor's name.
    connect(cbDataSource, &QComboBox::activated, this, &TfrmAddFactor::cbDataSourceSelect);
    connect(btAdd, &QToolButton::clicked, this, &TfrmAddFactor::btAddClick);
    connect(btDel, &QToolButton::clicked, this, &TfrmAddFactor::btDelClick);
    connect(edName, &QLineEdit::textChanged, this, &TfrmAddFactor::updateEnabling);
    // The row signals also cover rows that FormShow loads, so btAddClick and btDelClick need not
    // call updateEnabling themselves.
    connect(DBFQValues->model(), &QAbstractItemModel::rowsInserted, this, &TfrmAddFactor::updateEnabling);
    connect(DBFQValues->model(), &QAbstractItemModel::rowsRemoved, this, &TfrmAddFactor::updateEnabling);
    setFixedWidth(420);
}

// Adding must be set before the call, since the caption depends on it. The dialog may be shown
// many times, so whatever the previous factor left in the controls is overwritten here.
void TfrmAddFactor::FormShow(const FactorRecord& factor, const std::vector<FactorValue>& values)
{
    FactorID = factor.id;
    if (Adding)
        setWindowTitle(factor.standart == StandartUser ? QStringLiteral("Добавить фактор")
                                                       : QStringLiteral("Добавить типовой фактор"));
    else
        setWindowTitle(factor.standart > 1 ? QStringLiteral("Изменить фактор")
                                           : QStringLiteral("Изменить типовой фактор"));
    edName->setText(factor.name);
    cbNumeric->setChecked(factor.numeric);
    cbModeling->setChecked(factor.modeling);
    // Only Standart 0 leaves the box clear; 1 and 2 both tick it.
    cbUse->setChecked(factor.standart != 0);
    edDimention->setText(factor.numeric ? factor.edIzm : QString());
    if (factor.dataSource.isEmpty() || factor.dataSource == QLatin1String("User")) {
        cbDataSource->setCurrentIndex(0);
        DataSourceText = QStringLiteral("User");
    } else {
        DataSourceText = factor.dataSource;
        // Reset first, so that the choice made for the previous factor does not remain when no
        // source in the list matches.
        cbDataSource->setCurrentIndex(0);
        const std::vector<FactorDataSource>& sources = FactorDataSources();
        for (size_t i = 0; i < sources.size(); ++i)
            if (factor.dataSource == sources[i].source)
                cbDataSource->setCurrentIndex(int(i));
    }
    DBFQValues->setRowCount(0);
    for (const FactorValue& v : values) {
        const int row = DBFQValues->rowCount();
        DBFQValues->insertRow(row);
        auto* text = new QTableWidgetItem(v.text);
        // The value's ID rides in the user data of its text cell, where editing the text does not
        // touch it; Values reads it back from there.
        text->setData(Qt::UserRole, v.id);
        DBFQValues->setItem(row, 0, text);
        // A value without a code gets an empty cell, which stays distinct from code 0, shown as
        // "0".
        DBFQValues->setItem(row, 1, new QTableWidgetItem(v.code ? QString::number(*v.code) : QString()));
    }
    edName->setFocus();
    // Called directly because toggled fires only on a change of state: on a first showing with a
    // qualitative factor the box is already clear, and the layout would never be set.
    cbNumericClick();
}

// Numeric factors show the data source, qualitative ones the value table. The hidden controls keep
// their contents, so switching the kind back and forth loses no input.
void TfrmAddFactor::cbNumericClick()
{
    const bool numeric = cbNumeric->isChecked();
    Label2->setVisible(numeric);
    cbDataSource->setVisible(numeric);
    GroupBox1->setVisible(!numeric);
    updateEnabling();
    setFixedHeight(numeric ? 220 : 404);
}

// Choosing a listed source also overwrites the name with that source's factorName, even one the
// user has typed. Index 0, or an index outside the list, sets the source to "User" and leaves the
// name alone.
void TfrmAddFactor::cbDataSourceSelect()
{
    const std::vector<FactorDataSource>& sources = FactorDataSources();
    const int index = cbDataSource->currentIndex();
    if (index <= 0 || index >= int(sources.size())) {
        DataSourceText = QStringLiteral("User");
        return;
    }
    DataSourceText = sources[size_t(index)].source;
    edName->setText(sources[size_t(index)].factorName);
}

void TfrmAddFactor::btAddClick()
{
    const int row = DBFQValues->rowCount();
    DBFQValues->insertRow(row);
    auto* text = new QTableWidgetItem(QString());
    // ID 0 tells a row added here from the rows loaded with their own IDs.
    text->setData(Qt::UserRole, qint64(0));
    DBFQValues->setItem(row, 0, text);
    DBFQValues->setItem(row, 1, new QTableWidgetItem(QString()));
    DBFQValues->setCurrentCell(row, 0);
    // Opens the cell for typing at once; the row must already be current and hold its items.
    DBFQValues->editItem(text);
}

void TfrmAddFactor::btDelClick()
{
    // currentRow is -1 when no cell is current; btDel can still be enabled then, as it depends on
    // the row count alone.
    const int row = DBFQValues->currentRow();
    if (row >= 0)
        DBFQValues->removeRow(row);
}

// OK needs just a non-empty name here, so a name of blanks leaves it enabled; the fuller check
// waits for ValidateInput.
void TfrmAddFactor::updateEnabling()
{
    btDel->setEnabled(DBFQValues->rowCount() > 0);
    edDimention->setEnabled(cbNumeric->isChecked());
    Label3->setEnabled(cbNumeric->isChecked());
    bbOk->setEnabled(!edName->text().isEmpty());
}

// Leaves standart at the record's default. The unit is dropped for a qualitative factor even if
// edDimention still holds text from when cbNumeric was ticked.
FactorRecord TfrmAddFactor::Factor() const
{
    FactorRecord f;
    f.id = FactorID;
    f.name = edName->text();
    f.numeric = cbNumeric->isChecked();
    f.edIzm = f.numeric ? edDimention->text() : QString();
    // A qualitative factor, or no source chosen: the user's own values.
    f.dataSource = !f.numeric || cbDataSource->currentIndex() == 0 ? QStringLiteral("User") : DataSourceText;
    f.modeling = cbModeling->isChecked();
    return f;
}

std::vector<FactorValue> TfrmAddFactor::Values() const
{
    std::vector<FactorValue> values;
    for (int row = 0; row < DBFQValues->rowCount(); ++row) {
        FactorValue v;
        const QTableWidgetItem* text = DBFQValues->item(row, 0);
        const QTableWidgetItem* code = DBFQValues->item(row, 1);
        v.id = text ? text->data(Qt::UserRole).toLongLong() : 0;
        v.text = text ? text->text() : QString();
        bool ok = false;
        // Blanks around the code are ignored: " 12 " gives 12, while "1.5", an empty cell or a
        // number too large for 64 bits leaves ok false and the code unset.
        const qint64 c = code ? code->text().trimmed().toLongLong(&ok) : 0;
        if (ok)
            v.code = c;
        values.push_back(v);
    }
    return values;
}

// Works on a copy from Values, which ValidateFactorInput may alter; the texts are then written
// back row by row, before the verdict is looked at, so they are updated in the table even when the
// check fails.
bool TfrmAddFactor::ValidateInput()
{
    std::vector<FactorValue> values = Values();
    const QString message = ValidateFactorInput(edName->text(), cbNumeric->isChecked(), values);
    // The texts stay trimmed, as they are stored.
    for (int row = 0; row < DBFQValues->rowCount() && row < int(values.size()); ++row)
        if (QTableWidgetItem* text = DBFQValues->item(row, 0))
            text->setText(values[size_t(row)].text);
    if (message.isEmpty())
        return true;
    ShowMessageBox(message, MSG_INFO);
    return false;
}

// Overriding accept rather than handling the button's click puts the check on every route that
// accepts the dialog. On failure it stays open with the input intact.
void TfrmAddFactor::accept()
{
    if (!ValidateInput())
        return;
    QDialog::accept();
}
