#pragma once
// The pieces of a BIFF8 workbook in a compound file, for the fixtures and the
// benchmark that write .xls files: little-endian numbers, records, a BOF
// record (BIFF8, of the given kind) and a directory entry.
#include <QByteArray>
#include <QString>

inline void putU16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

inline void putU32(QByteArray& b, quint32 v)
{
    putU16(b, quint16(v & 0xFFFF));
    putU16(b, quint16(v >> 16));
}

inline void putRecord(QByteArray& b, quint16 type, const QByteArray& data)
{
    putU16(b, type);
    putU16(b, quint16(data.size()));
    b += data;
}

inline QByteArray bof(quint16 kind)
{
    QByteArray d;
    putU16(d, 0x0600); // BIFF8
    putU16(d, kind);
    putU16(d, 0x0DBB);
    putU16(d, 0x07CC);
    putU32(d, 0);
    putU32(d, 6);
    return d;
}

// A directory entry of the compound file.
inline QByteArray directoryEntry(const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    for (int i = 0; i < name.size(); ++i) {
        e[i * 2] = char(name[i].unicode() & 0xFF);
        e[i * 2 + 1] = char(name[i].unicode() >> 8);
    }
    QByteArray tail;
    putU16(tail, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
    tail.append(char(type)).append(char(1));
    putU32(tail, 0xFFFFFFFF);
    putU32(tail, 0xFFFFFFFF);
    putU32(tail, child);
    e.replace(0x40, tail.size(), tail);
    QByteArray place;
    putU32(place, start);
    putU32(place, size);
    e.replace(0x74, place.size(), place);
    return e;
}
