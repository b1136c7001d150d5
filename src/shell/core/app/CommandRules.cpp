/*
 * Decides which ribbon commands are enabled and words the status-bar texts. The functions share no
 * state, and each builds its result from its arguments.
 */
#include "shell/app/CommandRules.h"

#include "platform/NumberFormat.h"

#include <QStringList>
#include <algorithm>

RibbonEnabling RibbonRules(const RibbonInputs& in)
{
    // The flags start false, so without both a connection and a login every command stays
    // disabled.
    RibbonEnabling out;
    const bool ready = in.connected && in.loggedIn;
    out.saveAs = out.deleteAllParcels = out.compress = out.userChange = ready;
    out.properties = out.users = ready && in.admin;
    out.history = ready && in.historyOpen;
    out.pages = ready;
    return out;
}

QString DatabaseSizeText(qint64 bytes)
{
    // Megabytes of 1,024,000 bytes, never overstated: whole ones from 10 on,
    // tenths below (a small project shows 0,6, not 0).
    const quint64 kib = quint64(std::max<qint64>(bytes, 0)) >> 10;
    // Integer division cuts and never rounds: 700,000 bytes give 683 units of 1024, so 0 whole and
    // 683 / 100 % 10 = 6.
    const quint64 megabytes = kib / 1000;
    const QString size = megabytes >= 10 ? QString::number(megabytes)
                                         : QString::number(megabytes) + u',' + QString::number(kib / 100 % 10);
    return QStringLiteral("Размер базы данных: ") + size + QStringLiteral(" МБ");
}

QString RecordCountText(int count)
{
    return RecordsText(count);
}

QString VersionLabelText(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return QStringLiteral("Версия: ");
    // The last flag stays true when there is no fourth part, so 2.5.1 passes with build 0. The
    // third part is never parsed.
    bool ok[4] = {true, true, true, true};
    const uint major = parts[0].toUInt(&ok[0]) & 0xFFFF;
    const uint minor = parts[1].toUInt(&ok[1]) & 0xFFFF;
    const uint build = parts.size() > 3 ? parts[3].toUInt(&ok[3]) & 0xFFFF : 0;
    if (!ok[0] || !ok[1] || !ok[3])
        return QStringLiteral("Версия: ");
    return QStringLiteral("Версия программы: %1.%2 (сборка %3)")
        .arg(QString::number(major), QString::number(minor), QString::number(build));
}
