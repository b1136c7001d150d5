#!/usr/bin/env python3
"""Writes the small hostile files the reader and load tests use, from the
fixtures of the tests. Run once from this folder; the results are committed.

- list_cp1251_bad_byte.xml: the windows-1251 list with the byte 0x98 (no
  character in windows-1251) inside the third parcel's name (line 65, column 15);
- list_utf16_lone_surrogate.xml: the UTF-16 list with a lone high surrogate
  inside the third parcel's name;
- repeated_rows.ods: equal consecutive rows and cells written once with a
  repeat count, as office programs write them; the last row is repeated too.
"""
import zipfile

LISTS = "../../xml_exchange/data/"


def third_name(data: bytes, marker: bytes, bad: bytes) -> bytes:
    at = -1
    for _ in range(3):
        at = data.index(marker, at + 1)
    at += len(marker)
    return data[:at] + bad + data[at:]


cp = open(LISTS + "list_v04_cp1251.xml", "rb").read()
open("list_cp1251_bad_byte.xml", "wb").write(third_name(cp, b"<Name>", b"\x98"))

u16 = open(LISTS + "list_v04_utf16.xml", "rb").read()
open("list_utf16_lone_surrogate.xml", "wb").write(
    third_name(u16, "<Name>".encode("utf-16-le"), b"\x00\xd8"))

CONTENT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">
<office:body><office:spreadsheet>
<table:table table:name="Участки">
<table:table-column table:number-columns-repeated="4"/>
<table:table-row>
 <table:table-cell office:value-type="string"><text:p>Номер</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Площадь</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Код</text:p></table:table-cell>
</table:table-row>
<table:table-row table:number-rows-repeated="3">
 <table:table-cell office:value-type="string"><text:p>1:2:3:4</text:p></table:table-cell>
 <table:table-cell office:value-type="float" office:value="12.5"><text:p>12,5</text:p></table:table-cell>
 <table:table-cell office:value-type="string" table:number-columns-repeated="2"><text:p>a<text:s text:c="2"/>b</text:p><office:annotation><text:p>заметка</text:p></office:annotation></table:table-cell>
</table:table-row>
<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>
<table:table-row table:number-rows-repeated="2">
 <table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>
 <table:table-cell table:number-columns-repeated="1023"/>
</table:table-row>
<table:table-row table:number-rows-repeated="1048568"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document-content>
"""

with zipfile.ZipFile("repeated_rows.ods", "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
               compress_type=zipfile.ZIP_STORED)
    z.writestr("content.xml", CONTENT, compress_type=zipfile.ZIP_DEFLATED)
