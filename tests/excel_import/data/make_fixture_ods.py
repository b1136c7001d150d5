#!/usr/bin/env python3
"""Writes fixture.ods, the OpenDocument twin of the sheet the reader tests
write as .xlsx. Run once; the result is committed."""
import zipfile

CONTENT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2">
<office:body><office:spreadsheet>
<table:table table:name="Данные">
<table:table-column table:number-columns-repeated="6"/>
<table:table-row table:number-rows-repeated="4"><table:table-cell table:number-columns-repeated="6"/></table:table-row>
<table:table-row>
 <table:table-cell table:number-columns-repeated="2"/>
 <table:table-cell office:value-type="string"><text:p>Текст</text:p></table:table-cell>
 <table:table-cell office:value-type="float" office:value="1.5"><text:p>1,5</text:p></table:table-cell>
 <table:table-cell office:value-type="date" office:date-value="2020-02-01"><text:p>01.02.2020</text:p></table:table-cell>
 <table:table-cell table:formula="of:=[.D5]*2" office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell>
</table:table-row>
<table:table-row>
 <table:table-cell table:number-columns-repeated="2"/>
 <table:table-cell office:value-type="float" office:value="7700000000000"><text:p>7700000000000</text:p></table:table-cell>
 <table:table-cell office:value-type="date" office:date-value="2020-02-01T13:45:30"><text:p>01.02.2020 13:45:30</text:p></table:table-cell>
 <table:table-cell office:value-type="date" office:date-value="2021-12-31"><text:p>31.12.2021</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>  с пробелами </text:p></table:table-cell>
</table:table-row>
</table:table>
<table:table table:name="Другой">
<table:table-row><table:table-cell office:value-type="string"><text:p>другой лист</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document-content>
"""

SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-settings xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" office:version="1.2">
<office:settings><config:config-item-set config:name="ooo:view-settings">
<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>
<config:config-item config:name="ActiveTable" config:type="string">Другой</config:config-item>
</config:config-item-map-entry></config:config-item-map-indexed>
</config:config-item-set></office:settings></office:document-settings>
"""

MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="settings.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
"""

with zipfile.ZipFile("fixture.ods", "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
               compress_type=zipfile.ZIP_STORED)
    z.writestr("content.xml", CONTENT, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("settings.xml", SETTINGS, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("META-INF/manifest.xml", MANIFEST, compress_type=zipfile.ZIP_DEFLATED)
