/*
 * Builds the fixed tables the main window reads: the command specs, the ribbon tabs with their
 * groups, and the application menu. The specs come from three helpers that nest: file fills the
 * common fields, page adds the header line and the page flag, and tip overrides the screen tip's
 * texts. Tabs and menu refer to a command by name only, so a name must be spelled the same there
 * and in buildSpecs; FindActionSpec joins the two. The spec and tab tables are built on first use
 * and stay unchanged afterwards, while ScreenTipText works out the tip from a spec at each call.
 */
#include "shell/app/RibbonActions.h"

namespace {

// The base of every spec, page commands included. The literals are read as UTF-8, which the
// Russian captions need. Header, ribbon caption and the two tip texts stay empty here, and an
// empty one makes ScreenTipText fall back on caption or hint.
ActionSpec file(const char* name, const char* caption, const char* hint, bool tip = true)
{
    ActionSpec s;
    s.name = QString::fromUtf8(name);
    s.caption = QString::fromUtf8(caption);
    s.hint = QString::fromUtf8(hint);
    s.hasTip = tip;
    return s;
}

// A page command: header = prefix + caption + suffix.
ActionSpec page(const char* name, const char* caption, const char* hint, const char* prefix, const char* suffix = "")
{
    // The tip argument keeps its default here, so a page command without a screen tip must clear
    // hasTip on the finished spec, as aAnalogs does.
    ActionSpec s = file(name, caption, hint);
    s.pageCommand = true;
    // For aZatrVU this joins "1 ВР - ", the caption "Затраты на возд. и уборку культур" and "
    // (руб./га)". A later change of the caption does not reach the header, which is put together
    // once.
    s.header = QString::fromUtf8(prefix) + s.caption + QString::fromUtf8(suffix);
    return s;
}

// Works on its own copy and returns it, so it can be wrapped around a page call inside the list.
// An empty header or text keeps the fallback: aType1 passes an empty header and only replaces the
// text.
ActionSpec tip(ActionSpec s, const char* header, const char* text = "")
{
    s.tipHeader = QString::fromUtf8(header);
    s.tipText = QString::fromUtf8(text);
    return s;
}

// Names must be unique in this list, since FindActionSpec stops at the first match and a second
// spec of the same name would never be found.
QVector<ActionSpec> buildSpecs()
{
    QVector<ActionSpec> v;
    // File and dialog commands.
    v << file("aNew", "Новая база данных...", "Создание новой базы данных")
      << file("aOpen", "Открыть...", "Открытие существующей базы данных")
      << file("aSaveAs", "Сохранить Как...", "Сохранение текущей базы данных с другим именем")
      << file("aDeleteAllParcels", "Удалить все земельные участки",
              "Удаление все земельных участков с сохранением расчетов УПЗР по 1-му виду расчета")
      << file("aCompress", "Сжать базу данных", "Сжатие текущей базы данных")
      << file("aProperties", "Настройки...", "Отображение настроек программы")
      << file("aUsers", "Пользователи...", "", false) << file("aUserChange", "Смена пользователя...", "", false)
      << file("aHistory", "История изменений...", "", false) << file("aExit", "Выход", "Выход из программы");

    // Page commands.
    v << tip(page("aParcels", "Все земельные участки", "Отображение всех земельных участков по всем видам расчетов",
                  "Все ВР - "),
             "Земельные участки")
      << tip(page("aType1", "Земельные участки", "Отображение земельных участков по 1-му виду расчета", "1 ВР - "), "",
             "Отображение земельных участков по первому виду расчета")
      << page("aAgroZone", "Агроклиматические подзоны", "Данные по агроклиматическим подзонам и опорным севооборотам",
              "1 ВР - ")
      << page("aRegPochvy", "Почвенные разности", "Отображение почвенных разностей по региону", "1 ВР - ")
      << page("aVegetableCost", "Цены на продукцию", "Цены на сельскохозяйственные культуры", "1 ВР - ")
      << page("aZors", "Перечень землепользований", "Отображение всех землепользований", "1 ВР - ");
    // Built apart from the list because its header does not follow the prefix, caption and suffix
    // pattern.
    ActionSpec zatraty = page("aZatraty", "Затраты на возделывание",
                              "Затраты на возделывание сельскохозяйственных культур", "1 ВР - ");
    // Replaces the header page made, "1 ВР - Затраты на возделывание", with a longer one that
    // carries the units; the caption stays short.
    zatraty.header = QStringLiteral("1 ВР - Затраты на возделывание и уборку культур (руб./га, руб./ц)");
    v << zatraty
      << page("aZorPochvy", "Почвенные разности по землепользованиям",
              "Отображение почвенных разностей по землепользованиям", "1 ВР - ")
      << tip(page("aType2", "Земельные участки", "Отображение земельных участков по 2-му виду расчета", "2 ВР - "), "",
             "Отображение земельных участков по второму виду расчета")
      << page("aFactors", "Факторы стоимости", "Перечень факторов стоимости", "3 ВР - ");
    ActionSpec analogs = page("aAnalogs", "Объекты-аналоги", "", "3 ВР - ");
    // The hint is empty, so a tip would show the bold caption with nothing below it; with the flag
    // off ScreenTipText returns an empty text.
    analogs.hasTip = false;
    v << analogs
      << page("aFactorsData", "Участки в разрезе факторов стоимости", "Значение факторов стоимости для участков",
              "3 ВР - ")
      << page("aGroups", "Группировка участков", "Группировка участков для дальнейцей оценки", "3 ВР - ")
      << page("aParcelsSt3", "Определение стоимости", "Указание эталонных участков по каждой группе", "3 ВР - ")
      << tip(page("aType4", "Земельные участки", "Отображение земельных участков по 4-му виду расчета", "4 ВР - "), "",
             "Отображение земельных участков по четвертому виду расчета")
      << page("aType5", "Земельные участки", "Отображение земельных участков по 5-му виду расчета", "5 ВР - ")
      << page("aType6", "Земельные участки", "Отображение земельных участков по 6-му виду расчета", "6 ВР - ")
      << page("aType7", "Земельные участки", "Отображение земельных участков по 7-му виду расчета", "7 ВР - ")
      << tip(page("aType1Calc", "УПКС и КС ЗУ", "Расчет удельного показателя стоимости земельных участков", "1 ВР - "),
             "УПКС земельных участков")
      << page("aYields", "Нормативная урожайность", "Расчет нормативной урожайности культур", "1 ВР - ")
      << page("aValDoxod", "Удельный валовой доход", "Расчет удельного валового дохода", "1 ВР - ")
      << tip(page("aZatrVU", "Затраты на возд. и уборку культур", "Расчет затрат на возделывание и уборку культур",
                  "1 ВР - ", " (руб./га)"),
             "Затраты на возделывание и уборку культур")
      << page("aZorSevooborot", "Структура севооборотов", "Расчет структуры севооборотов", "1 ВР - ")
      << page("aZorSevooborot2", "Расчетные севообороты", "Расчет севооборотов", "1 ВР - ")
      << page("aZorPochvyUPKS", "УПКСЗ по почвенным разностям",
              "Расчет удельного показателя стоимости по почвенным разностям", "1 ВР - ")
      << tip(page("aType2Calc", "УПКС и КС ЗУ", "Расчет кадастровой стоимости участков 2-го вида расчета", "2 ВР - "),
             "Земельные участки", "Расчет кадастровой стоимости участков 2-го вида использования");
    // Indexed by kind - 3, so it needs one entry for each kind the loop runs through; raising the
    // loop's end without adding a prefix would read past the array.
    const char* const prefixes[] = {"3 ВР - ", "4 ВР - ", "5 ВР - ", "6 ВР - ", "7 ВР - "};
    // The calculation commands of kinds 3 to 7 differ only in the number and the prefix. Kinds 1
    // and 2 have wording of their own and are listed above.
    for (int kind = 3; kind <= 7; ++kind) {
        // Kind 3 gives "aType3Calc", the name the second ribbon tab asks for. The byte arrays live
        // until the end of the loop body, so the pointers handed to page stay valid while it
        // copies the text.
        const QByteArray name = "aType" + QByteArray::number(kind) + "Calc";
        const QByteArray hint
            = "Расчет кадастровой стоимости участков " + QByteArray::number(kind) + "-го вида использования";
        ActionSpec s = page(name.constData(), "УПКС и КС ЗУ", hint.constData(), prefixes[kind - 3]);
        // Kind 7 is left out, so its tip is headed by the caption "УПКС и КС ЗУ" instead of
        // "Земельные участки".
        if (kind <= 6)
            s = tip(s, "Земельные участки");
        v << s;
    }
    v << tip(page("aParcelsTotal", "УПКС и КС ЗУ", "Кадастровая стоимость всех земельных участков", "Все ВР - "),
             "Земельные участки")
      << tip(page("aStatInfo", "В разрезе сегментов", "Отображение показателей по районам в разрезе сегментов", "",
                  " (руб./м2)"),
             "Показатели по районам", "Отображение показателей по районам")
      << tip(page("aStatInfo2", "В разрезе видов расчетов",
                  "Отображение показателей по районам в разрезе видов расчетов", "", " (руб./м2)"),
             "Показатели по районам в разрезе видов расчетов");
    ActionSpec stat3
        = tip(page("aStatInfo3", "В разрезе подгрупп 3 ВР",
                   "Показатели по районам в разрезе подгрупп 3-го вида расчета", "", " (руб./м2)"),
              "Показатели по районам в разрезе 3 ВР", "Показатели по районам в разрезе групп 3-го вида расчета");
    // None of the helpers sets a ribbon caption, so it is assigned here. It repeats the caption
    // with an ampersand before the accelerator character, the 3; a change of the caption has to be
    // made in both.
    stat3.ribbonCaption = QStringLiteral("В разрезе подгрупп &3 ВР");
    v << stat3;

    // Exports (dialogs of the XML exchange).
    ActionSpec distr = file("aDistrSCCostXML", "Выгрузка по районам", "", false);
    ActionSpec fd = file("aFdXML", "Выгрузка в Фонд данных ГКО", "", false);
    ActionSpec ier = file("aIerXml", "Выгрузка в XML IER", "", false);
    ier.ribbonCaption = QStringLiteral("Выгрузка в &XML IER");
    // The exports are page commands made with file, so their header stays empty. The loop goes
    // over pointers because a list of the structs themselves would hold copies, and the flag would
    // be lost.
    for (ActionSpec* s : {&distr, &fd, &ier})
        s->pageCommand = true;
    v << distr << fd << ier;
    return v;
}

} // namespace

// The local static is initialised once, even when threads race for the first call. Since the
// vector is const, references to it and the pointers FindActionSpec returns stay valid until the
// statics are destroyed at exit.
const QVector<ActionSpec>& RibbonActionSpecs()
{
    static const QVector<ActionSpec> specs = buildSpecs();
    return specs;
}

// Walks the list and compares names with regard to letter case. An unknown name gives null, and so
// does the empty name that stands for a menu separator, so callers must test the result.
const ActionSpec* FindActionSpec(const QString& name)
{
    for (const ActionSpec& s : RibbonActionSpecs())
        if (s.name == name)
            return &s;
    return nullptr;
}

const QVector<RibbonTabSpec>& RibbonTabSpecs()
{
    static const QVector<RibbonTabSpec> tabs = [] {
        // Makes the group entries below shorter. A large first button is the default; the groups
        // that pass false, "3 ВР" of the first tab and "Показатели по районам", start with an
        // ordinary one.
        auto g = [](const char* caption, QStringList actions, bool firstLarge = true) {
            return RibbonGroupSpec{QString::fromUtf8(caption), std::move(actions), firstLarge};
        };
        QVector<RibbonTabSpec> t;
        // There is no aType3 command: the third kind is prepared through five commands of its own.
        t << RibbonTabSpec{
            QStringLiteral("Подготовка данных"),
            {g("Земельные участки", {"aParcels"}),
             g("1 ВР", {"aType1", "aAgroZone", "aRegPochvy", "aVegetableCost", "aZors", "aZatraty", "aZorPochvy"}),
             g("2 ВР", {"aType2"}),
             g("3 ВР", {"aFactors", "aAnalogs", "aFactorsData", "aGroups", "aParcelsSt3"}, false),
             g("4 ВР", {"aType4"}), g("5 ВР", {"aType5"}), g("6 ВР", {"aType6"}), g("7 ВР", {"aType7"})}};
        // The names aType3Calc to aType7Calc are composed in the loop of buildSpecs, so a text
        // search for one of them finds it here but not at its spec.
        t << RibbonTabSpec{QStringLiteral("Расчет кадастровой стоимости"),
                           {g("1 ВР",
                              {"aType1Calc", "aYields", "aValDoxod", "aZatrVU", "aZorSevooborot", "aZorSevooborot2",
                               "aZorPochvyUPKS"}),
                            g("2 ВР", {"aType2Calc"}), g("3 ВР", {"aType3Calc"}), g("4 ВР", {"aType4Calc"}),
                            g("5 ВР", {"aType5Calc"}), g("6 ВР", {"aType6Calc"}), g("7 ВР", {"aType7Calc"}),
                            g("Все ВР", {"aParcelsTotal"}),
                            g("Показатели по районам", {"aStatInfo", "aStatInfo2", "aStatInfo3"}, false)}};
        t << RibbonTabSpec{
            QStringLiteral("Выгрузка данных в XML"),
            {g("УПКС и КС ЗУ", {"aDistrSCCostXML"}), g("ФД ГКО", {"aFdXML"}), g("IER XML", {"aIerXml"})}};
        return t;
    }();
    return tabs;
}

// The names are those of the file and dialog commands at the head of buildSpecs. The list is made
// anew at each call, so a caller may change its copy.
QStringList ApplicationMenuActions()
{
    return {QStringLiteral("aNew"),
            QStringLiteral("aOpen"),
            QStringLiteral("aSaveAs"),
            QStringLiteral("aDeleteAllParcels"),
            QString(),
            QStringLiteral("aCompress"),
            QString(),
            QStringLiteral("aProperties"),
            QStringLiteral("aUsers"),
            QStringLiteral("aUserChange"),
            QStringLiteral("aHistory"),
            QString(),
            QStringLiteral("aExit")};
}

// Header and text fall back independently: aParcels has its own header over the hint, aType1 its
// caption over its own text. Both are escaped because the result is rich text, and they are
// inserted by one arg call so that a percent sign in the header is not taken for a placeholder.
QString ScreenTipText(const ActionSpec& spec)
{
    if (!spec.hasTip)
        return {};
    const QString header = spec.tipHeader.isEmpty() ? spec.caption : spec.tipHeader;
    const QString text = spec.tipText.isEmpty() ? spec.hint : spec.tipText;
    // The program has no help file, so the tip promises none (no F1 footer).
    return QStringLiteral("<b>%1</b><br>%2").arg(header.toHtmlEscaped(), text.toHtmlEscaped());
}
