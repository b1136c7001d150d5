/*
 * Edits the project's calculation and output settings. Each showing loads the stored values into
 * the widgets, and small slots keep dependent widgets in step: the amount fields with the cost
 * type, the maximum's lower limit with the minimum, the date sample with its mask. OK gathers the
 * widgets into a ProjectProperties, checks it, asks about stored results that the changes make
 * stale, and has one job store everything. A refusal, a declined question, a cancelled job or a
 * database error leaves the dialog open. Hiding it by any route refreshes the display formats
 * while a project is connected.
 */
#include "shell/forms/formProperty.h"
#include "grid/PlainText.h"

#include "shell/data/JobHost.h"
#include "platform/DateMask.h"
#include "shell/Database.h"
#include "shell/Functions.h"
#include "shell/ProjectSettings.h"
#include "shell/app/ProjectBackend.h"
#include "shell/app/Rights.h"
#include "shell/data/HistoryNames.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include "grid/CountBox.h"
#include <QVBoxLayout>

namespace {

QString dateMaskHelp()
{
    return QStringLiteral("Формат даты задается буквами русского алфавита.\n"
                          "Д - Отображение номера дня без лидирующего нуля.\n"
                          "ДД - Отображение номера дня c лидирующим нулем.\n"
                          "ДДД - Отображение короткого названия дня.\n"
                          "ДДДД - Отображение полного названия дня.\n"
                          "ДДДДД - Отображение даты в коротком формате.\n"
                          "ДДДДДД - Отображение даты в длинном формате.\n"
                          "М - Отображение номера месяца без лидирующего нуля.\n"
                          "ММ - Отображение номера месяца с лидирующим нулем.\n"
                          "МММ - Отображение короткого названия месяца.\n"
                          "ММММ - Отображение полного названия месяца.\n"
                          "ГГ - Отображение двух последних цифр года.\n"
                          "ГГГГ - Отображение четырех цифр года.");
}

} // namespace

// A box of one of the dialog's whole numbers, within its bounds.
QSpinBox* TfrmProperty::spin(QWidget* parent, PropertyField field, int value)
{
    // The range is set before the value because a spin box clamps a value to its current range.
    // Registering the box in countBoxes_ is what lets CountBox find it and TypedCountRefusal check
    // it.
    const PropertyCount& count = FindPropertyCount(field);
    // The leading colons pick the widget class; inside this class the plain name means the method
    // CountBox.
    auto* box = new ::CountBox(parent);
    box->setRange(count.low, count.high);
    box->setValue(value);
    countBoxes_.emplace_back(field, box);
    return box;
}

QSpinBox* TfrmProperty::CountBox(PropertyField field) const
{
    for (const auto& [f, box] : countBoxes_)
        if (f == field)
            return box;
    // Null is an ordinary answer: fields such as EnterCost6 have no number box, and bbOkClick
    // tests for it.
    return nullptr;
}

// A box shows a number typed past its bounds while its value stays the last
// one within them: the text typed is what the user sees and is judged.
PropertyCheck TfrmProperty::TypedCountRefusal() const
{
    for (const auto& [field, box] : countBoxes_) {
        // A copy is narrowed to the box's live limits, since edMinFieldsChange moves the lower
        // limit of the maximum. With a minimum of 8 that limit becomes 9, so a typed 7 is judged
        // against 9 and not against the field's general bound.
        PropertyCount bounds = FindPropertyCount(field); // within the box's own bounds now
        bounds.low = box->minimum();
        bounds.high = box->maximum();
        if (QString message = PropertyCountRefusal(bounds, box->cleanText()); !message.isEmpty())
            return {message, field};
    }
    return {};
}

TfrmProperty::TfrmProperty(ProjectBackend* backend, QWidget* parent) : QDialog(parent), backend_(backend)
{
    setWindowTitle(QStringLiteral("Настройки"));
    auto* layout = new QVBoxLayout(this);

    auto* calc = new QGroupBox(QStringLiteral("Данные для рассчета УПКС"), this);
    auto* calcLayout = new QVBoxLayout(calc);
    auto* form = new QFormLayout;
    edPP = new QLineEdit(calc);
    edPP->setToolTip(QStringLiteral("Процент от затрат"));
    edKK = new QLineEdit(calc);
    edKK->setToolTip(QStringLiteral("Процент от затрат"));
    // Accepts an optional minus, digits and one comma or point, as in "12,5" or "-.5". Empty text
    // and a lone minus match too, so this restrains typing but does not prove that the text is a
    // number; the values are checked on OK.
    auto* numberValidator
        = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*[.,]?[0-9]*")), this);
    edPP->setValidator(numberValidator);
    edKK->setValidator(numberValidator);
    form->addRow(QStringLiteral("Прибыль предпринимателя (% от затрат)"), edPP);
    form->addRow(QStringLiteral("Коэффициент капитализации, доли ед. (число)"), edKK);
    calcLayout->addLayout(form);

    auto* kind6 = new QGroupBox(QStringLiteral("Затраты на межевание и оформление прав по 6 ВИ"), calc);
    auto* grid = new QGridLayout(kind6);
    rgTypeCost6 = new QButtonGroup(this);
    const QString captions[4]
        = {QStringLiteral("Стоимость участка (руб.):"), QStringLiteral("Удельная стоимость (руб./м2):"),
           QStringLiteral("Стоимость по каждому участку"), QStringLiteral("Дифференцированная стоимость")};
    // The index serves as button id, grid row and stored typeCost6 at once, so the captions cannot
    // be reordered alone: 0 enables the first amount field, 1 the second and 3 the button.
    for (int i = 0; i < 4; ++i) {
        choices_[i] = new QRadioButton(captions[i], kind6);
        rgTypeCost6->addButton(choices_[i], i);
        grid->addWidget(choices_[i], i, 0);
    }
    edEnterCost6 = new QLineEdit(kind6);
    edEnterSCCost6 = new QLineEdit(kind6);
    edEnterCost6->setValidator(numberValidator);
    edEnterSCCost6->setValidator(numberValidator);
    btSetCosts = new QPushButton(QStringLiteral("Задать..."), kind6);
    grid->addWidget(edEnterCost6, 0, 1);
    grid->addWidget(edEnterSCCost6, 1, 1);
    grid->addWidget(btSetCosts, 3, 1);
    calcLayout->addWidget(kind6);
    layout->addWidget(calc);

    auto* fields = new QGroupBox(QStringLiteral("Количество полей в севообороте"), this);
    auto* fieldsForm = new QFormLayout(fields);
    udMinFields = spin(fields, PropertyField::MinFields, 6);
    udMaxFields = spin(fields, PropertyField::MaxFields, 7);
    fieldsForm->addRow(QStringLiteral("Минимальное:"), udMinFields);
    fieldsForm->addRow(QStringLiteral("Максимальное:"), udMaxFields);
    layout->addWidget(fields);

    auto* decimals = new QGroupBox(QStringLiteral("Количество знаков в дробной части числа"), this);
    auto* decimalsForm = new QFormLayout(decimals);
    udLenUPKS = spin(decimals, PropertyField::LenSCCost, 4);
    udLenUPKS->setToolTip(QStringLiteral("Количество знаков в дробной части в УПКС участков"));
    udLenKS = spin(decimals, PropertyField::LenCost, 4);
    udLenKS->setToolTip(QStringLiteral("Количество знаков в дробной части в КС участков"));
    decimalsForm->addRow(QStringLiteral("В УПКС участков"), udLenUPKS);
    decimalsForm->addRow(QStringLiteral("В КС участков"), udLenKS);
    layout->addWidget(decimals);

    auto* dates = new QGroupBox(QStringLiteral("Формат даты в XML выгрузках"), this);
    auto* datesLayout = new QHBoxLayout(dates);
    edXMLDateFmt = new QLineEdit(dates);
    edXMLDateFmt->setToolTip(PlainTip(dateMaskHelp()));
    lbXMLDate = PlainLabel(dates);
    datesLayout->addWidget(edXMLDateFmt);
    datesLayout->addWidget(lbXMLDate);
    layout->addWidget(dates);

    auto* buttons = new QHBoxLayout;
    btBeginProp = new QPushButton(QStringLiteral("Начальные"), this);
    bbOk = new QPushButton(QStringLiteral("OK"), this);
    bbOk->setDefault(true);
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(btBeginProp);
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);
    layout->addLayout(buttons);

    // Hints stay long enough to read the mask help.
    for (QWidget* w : findChildren<QWidget*>())
        w->setToolTipDuration(20000);

    // Emitted for clicks but not for setChecked, which is why FormShow calls the slot itself after
    // choosing a button.
    connect(rgTypeCost6, &QButtonGroup::idClicked, this, &TfrmProperty::rgTypeCost6Click);
    connect(btSetCosts, &QPushButton::clicked, this, &TfrmProperty::btSetCostsClick);
    connect(btBeginProp, &QPushButton::clicked, this, &TfrmProperty::btBeginPropClick);
    connect(udMinFields, &QSpinBox::valueChanged, this, &TfrmProperty::edMinFieldsChange);
    connect(edXMLDateFmt, &QLineEdit::textChanged, this, &TfrmProperty::edXMLDateFmtChange);
    connect(bbOk, &QPushButton::clicked, this, &TfrmProperty::bbOkClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmProperty::showEvent(QShowEvent* event)
{
    // Loading at every showing drops edits that were abandoned with Cancel the last time.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmProperty::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Runs after Cancel as well, when btBeginPropClick may already have stored a new number of
    // decimals. Nothing is refreshed without a connection or while the application is shutting
    // down.
    if (backend_->IsConnected() && !QCoreApplication::closingDown() && SetDisplayFormats)
        SetDisplayFormats();
}

void TfrmProperty::FormShow()
{
    if (!backend_->IsConnected())
        return;
    backend_->StartOperation();
    const ProjectProperties p = LoadProjectProperties(backend_->Database(), backend_->State());
    edPP->setText(p.pp);
    edKK->setText(p.kk);
    // The loaded value indexes the four buttons directly, so it has to lie between 0 and 3.
    choices_[p.typeCost6]->setChecked(true);
    edEnterCost6->setText(p.enterCost6);
    edEnterSCCost6->setText(p.enterSCCost6);
    udLenUPKS->setValue(p.lenSCCost);
    udLenKS->setValue(p.lenCost);
    // The minimum goes first because its change moves the lower limit of the maximum. If the boxes
    // show 8 and 9 and the project holds 5 and 6, setting 5 lowers that limit to 6 and the 6 is
    // accepted; in the reverse order it would be clamped to 9.
    udMinFields->setValue(p.minFields);
    udMaxFields->setValue(p.maxFields);
    edMinFieldsChange(); // the maximum's lower limit also when the minimum kept its value
    edXMLDateFmt->setText(p.xmlDateFmt);
    // Called directly because textChanged stays silent when the mask is unchanged, while the
    // sample must still follow today's date.
    edXMLDateFmtChange();
    rgTypeCost6Click();
}

int TfrmProperty::TypeCost6() const
{
    const int id = rgTypeCost6->checkedId();
    // The group answers -1 when no button is checked, as before the first load; that counts as
    // type 0.
    return id < 0 ? 0 : id;
}

ProjectProperties TfrmProperty::EditedProperties() const
{
    ProjectProperties p;
    p.pp = edPP->text();
    p.kk = edKK->text();
    p.typeCost6 = TypeCost6();
    p.enterCost6 = edEnterCost6->text();
    p.enterSCCost6 = edEnterSCCost6->text();
    // value() gives the last number within the bounds even while the box shows other text, so
    // bbOkClick must also consult TypedCountRefusal.
    p.lenSCCost = udLenUPKS->value();
    p.lenCost = udLenKS->value();
    p.minFields = udMinFields->value();
    p.maxFields = udMaxFields->value();
    p.xmlDateFmt = edXMLDateFmt->text();
    return p;
}

void TfrmProperty::rgTypeCost6Click()
{
    // Type 3 takes its costs from a window supplied through ShowSurveyCosts; without that callback
    // the button stays disabled.
    btSetCosts->setEnabled(TypeCost6() == 3 && ShowSurveyCosts != nullptr);
    UpdateAmountFields();
}

void TfrmProperty::UpdateAmountFields()
{
    // A disabled field keeps its text, and EditedProperties still reads it, so switching the type
    // does not lose an amount.
    edEnterCost6->setEnabled(TypeCost6() == 0);
    edEnterSCCost6->setEnabled(TypeCost6() == 1);
}

void TfrmProperty::btSetCostsClick()
{
    if (ShowSurveyCosts)
        ShowSurveyCosts();
}

void TfrmProperty::btBeginPropClick()
{
    if (!MayChangeProject(backend_->State(), backend_->Database()))
        return;
    try {
        const QSqlDatabase db = backend_->Database();
        WriteProjectSetting(db, QStringLiteral("LenCost"), QStringLiteral("4"));
        WriteProjectSetting(db, QStringLiteral("LenSCCost"), QStringLiteral("4"));
        // Four-digit year, then month and day with leading zeros: 5 March 2024 is written
        // 2024-03-05.
        WriteProjectSetting(db, QStringLiteral("XMLDateFmt"), QStringLiteral("ГГГГ-ММ-ДД"));
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
    }
}

void TfrmProperty::edMinFieldsChange()
{
    // The maximum has to exceed the minimum by at least one: a minimum of 6 gives a lower limit of
    // 7, and a spin box raises a smaller value to it. Capping at the box's own maximum matters
    // because setMinimum would otherwise push that upper bound up: with an upper bound of 12 and a
    // minimum of 12, the limit stays 12 instead of making it 13.
    const int lower = udMinFields->value() + 1;
    udMaxFields->setMinimum(qMin(lower, udMaxFields->maximum()));
}

void TfrmProperty::edXMLDateFmtChange()
{
    // The mask uses Russian letters, so it is converted before formatting; the label shows today's
    // date as a sample.
    lbXMLDate->setText(FormatDateTime(ConvertDateMask(edXMLDateFmt->text()), QDate::currentDate()));
}

void TfrmProperty::RestoreFields(const ProjectProperties& stored, const QStringList& keys)
{
    // Only these two settings have a field to put back here; other keys are ignored and their
    // edits stay in the dialog.
    if (keys.contains(QStringLiteral("PP")))
        edPP->setText(stored.pp);
    if (keys.contains(QStringLiteral("KK")))
        edKK->setText(stored.kk);
}

void TfrmProperty::bbOkClick()
{
    const QSqlDatabase db = backend_->Database();
    if (!MayChangeProject(backend_->State(), db))
        return;
    const ProjectProperties edited = EditedProperties();
    try {
        // The typed texts come first, since the gathered properties would hide a number out of
        // bounds behind the last valid one.
        PropertyCheck check = TypedCountRefusal();
        if (check.message.isEmpty())
            check = CheckProjectProperties(edited, [this](const QString& key, const QString& value) {
                return backend_->SettingRefusal(key, value);
            });
        if (!check.message.isEmpty()) {
            ShowMessageBox(check.message, MSG_INFO);
            const std::pair<PropertyField, QWidget*> fields[] = {{PropertyField::EnterCost6, edEnterCost6},
                                                                 {PropertyField::EnterSCCost6, edEnterSCCost6}};
            for (const auto& [field, widget] : fields)
                if (check.field == field)
                    widget->setFocus();
            // Covers the number boxes, which the table above leaves out; for other fields the
            // lookup gives null and the focus stays put.
            if (QSpinBox* box = CountBox(check.field))
                box->setFocus();
            return;
        }
        // Read afresh from the database, not remembered from FormShow, so the comparison is with
        // what the project holds now.
        const ProjectProperties stored = LoadProjectProperties(db, backend_->State());
        // Stored results computed from a changed setting: asked once each
        // when the file holds some; the job looks again with the lock held.
        const QStringList changed = ChangedSettings(stored, edited);
        DependentReset reset;
        for (const StoredResults& results : backend_->StaleResults(changed)) {
            // Results that are not stored at the moment are merged into the reset too, but without
            // a question and without their id in agreed.
            DependentReset stale = backend_->ResultsReset(results.id);
            if (backend_->ResultsStored(results.id)) {
                if (ShowMessageBox(results.question, MSG_QUESTION) != IDYES) {
                    // One refusal ends the whole attempt: nothing has been written yet, and
                    // consents given earlier in the loop vanish with the local reset.
                    RestoreFields(stored, results.settings);
                    return;
                }
                stale.agreed << results.id;
            }
            reset |= stale;
        }
        // The settings, the results they make stale and the values they
        // change are stored by one job.
        const std::optional<bool> recalculated = StoreProjectPropertiesAsJob(
            db, edited, reset, backend_->State(),
            [backend = backend_](const QSqlDatabase& on, const QStringList& keys, QStringList& lines) {
                // Works on the connection handed in by the job rather than on the dialog's own,
                // and captures the backend pointer instead of the dialog.
                return backend->SettingsStored(on, keys, lines);
            },
            backend_->Jobs().under(windowTitle()));
        // Three outcomes: no value means cancelled, false means stored with no values
        // recalculated, true means stored and recalculated. Only the last calls ValuesRecalculated
        // below.
        if (!recalculated)
            return; // cancelled: nothing stored, the dialog stays
        backend_->SettingsChanged();
        if (*recalculated && ValuesRecalculated)
            ValuesRecalculated();
        // Reached only after a successful store, so a refused or cancelled attempt reports no edit
        // to the history.
        backend_->FinishOperation(HistoryObject::ProjectProperties, HistoryOp::Edit, 1);
    } catch (const DatabaseError& e) {
        ShowMessageBox(e.text, MSG_ERROR);
        return;
    }
    // Accepting hides the dialog, and hideEvent then applies the new display formats.
    accept();
}
