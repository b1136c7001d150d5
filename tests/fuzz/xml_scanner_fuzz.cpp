// libFuzzer target for the XML scanner: any bytes, walked every way the load
// walks a parcel list. Built by scripts/fuzz_xml_scanner.sh (clang), not by
// the test command.
#include <cstddef>
#include <cstdint>

#include "xml_exchange/XmlScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    XmlScanner x;
    if (!x.OpenData(bytes))
        return 0;
    const unsigned mode = size > 0 ? data[0] % 4 : 0;
    if (mode == 0) {
        QString why;
        DetectParcelListKind(x, &why);
        x.CountStartTags(u"Parcel");
        return 0;
    }
    int n = 0;
    while (x.NextTag()) {
        QString v;
        x.GetAttribute(u"Name", v);
        x.GetAttribute(u"p:Value", v);
        if (x.IsOnlyStartTag()) {
            if (mode == 1 || (++n % 3) == 0)
                x.GetText();
            else if (mode == 2 && (n % 5) == 0)
                x.SkipElement();
        }
        (void)x.TagName().size();
    }
    (void)x.ErrorText();
    return 0;
}
