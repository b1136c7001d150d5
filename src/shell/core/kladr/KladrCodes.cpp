#include "shell/kladr/KladrCodes.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Registry.h"

QString KLADRToLikePattern(const QString& code)
{
    if (code.isEmpty())
        return {};
    const QString district = code.mid(2, 3);
    const QString town = code.mid(5, 3);
    const QString settlement = code.mid(8, 3);
    if (district == u"000" && town == u"000")
        return code.left(2) + u'%';
    if (settlement != u"000")
        return code;
    return code.left(8) + u'%';
}

QString ParcelAreaPattern(const QString& code)
{
    const QString pattern = KLADRToLikePattern(code);
    return pattern.size() == 3 && pattern.endsWith(u'%') ? QString() : pattern;
}

QString FindKLADRFile(const QString& kladrPathSetting, const QString& programDir)
{
    const QString name = QString::fromLatin1(KLADRFileName);
    if (!kladrPathSetting.isEmpty()) {
        QString folder = kladrPathSetting;
        // A folder written the Windows way may end with a backslash.
        while (folder.size() > 1 && (folder.endsWith(u'\\') || folder.endsWith(u'/')))
            folder.chop(1);
        const QString path = QDir(folder).filePath(name);
        return QFileInfo::exists(path) ? QFileInfo(path).absoluteFilePath() : QString();
    }
    // A name that holds something else than a file (a named pipe, a folder)
    // is found too: its open says what it is.
    QDir dir(programDir);
    for (int step = 0; step <= 3; ++step) {
        const QFileInfo candidate(dir.filePath(name));
        if (candidate.exists())
            return candidate.absoluteFilePath();
        if (!dir.cdUp())
            break;
    }
    return {};
}

QString ReadKLADRPathSetting()
{
    return ReadMachineRegistryValue(QStringLiteral("KLADRPath"));
}
