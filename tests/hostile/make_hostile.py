#!/usr/bin/env python3
# make_hostile.py -- writes a corpus of hostile .ods files (broken archives,
# path tricks, a ZIP bomb, repeat-count bombs, oversized and malformed XML,
# odd file names) into the folder given as the only argument; the output is
# the same on every run. tests/hostile_test.cpp replays it through odshost.
import os
import stat
import sys
import zipfile
import zlib

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
      'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" '
      'xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0" '
      'office:version="1.2"')
HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content ' + NS + '>'
STYLES = ('<office:automatic-styles><style:style style:name="ce1" style:family="table-cell">'
          '<style:text-properties fo:font-weight="bold"/></style:style></office:automatic-styles>')
MIMETYPE = b'application/vnd.oasis.opendocument.spreadsheet'
MANIFEST = (b'<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest '
            b'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
            b'<manifest:file-entry manifest:full-path="/" manifest:media-type="'
            + MIMETYPE + b'"/><manifest:file-entry manifest:full-path="content.xml" '
            b'manifest:media-type="text/xml"/></manifest:manifest>')
FIXED_TIME = (2020, 1, 1, 0, 0, 0)


def doc(table_body, styles=STYLES, name='Sheet1'):
    """content.xml text: one table with the given rows and columns."""
    return (HEAD + styles + '<office:body><office:spreadsheet><table:table table:name="' + name + '">'
            + table_body + '</table:table></office:spreadsheet></office:body></office:document-content>')


def cell_doc(cell):
    return doc('<table:table-column/><table:table-row>' + cell + '</table:table-row>')


def info(name, compress=zipfile.ZIP_DEFLATED):
    zi = zipfile.ZipInfo(name, FIXED_TIME)
    zi.compress_type = compress
    zi.external_attr = (stat.S_IFREG | 0o644) << 16
    return zi


def write_ods(path, entries, with_mimetype=True):
    """entries: list of (name or ZipInfo, bytes or str)."""
    with zipfile.ZipFile(path, 'w') as z:
        if with_mimetype:
            z.writestr(info('mimetype', zipfile.ZIP_STORED), MIMETYPE)
        for name, data in entries:
            zi = name if isinstance(name, zipfile.ZipInfo) else info(name)
            if isinstance(data, str):
                data = data.encode('utf-8')
            z.writestr(zi, data, compresslevel=9)


def valid_entries(content):
    return [('META-INF/manifest.xml', MANIFEST), ('content.xml', content)]


SMALL_VALID = cell_doc('<table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p>'
                       '</table:table-cell><table:table-cell office:value-type="string"><text:p>hello</text:p>'
                       '</table:table-cell>')

BIG = 100 * 1024


def content_cases():
    """(file name, content.xml) for the documents whose XML is hostile."""
    s = {}
    s['valid-small.ods'] = SMALL_VALID
    s['empty-content.ods'] = ''
    s['repeat-rows-bomb.ods'] = doc('<table:table-row table:number-rows-repeated="2000000000">'
                                    '<table:table-cell/></table:table-row>')
    s['repeat-rows-bomb-values.ods'] = doc(
        '<table:table-row table:number-rows-repeated="2000000000"><table:table-cell '
        'office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>')
    s['repeat-columns-bomb.ods'] = doc('<table:table-column table:number-columns-repeated="2000000000"/>'
                                       '<table:table-row><table:table-cell/></table:table-row>')
    s['repeat-columns-bomb-styled.ods'] = doc(
        '<table:table-column table:number-columns-repeated="2000000000" table:default-cell-style-name="ce1"/>'
        '<table:table-row><table:table-cell/></table:table-row>')
    s['repeat-cells-bomb.ods'] = cell_doc('<table:table-cell table:number-columns-repeated="2000000000"/>')
    s['repeat-cells-bomb-values.ods'] = cell_doc(
        '<table:table-cell table:number-columns-repeated="2000000000" office:value-type="string">'
        '<text:p>X</text:p></table:table-cell>')
    s['repeat-cells-bomb-styled.ods'] = cell_doc(
        '<table:table-cell table:number-columns-repeated="2000000000" table:style-name="ce1"/>')
    s['repeat-cells-bomb-values-styled.ods'] = cell_doc(
        '<table:table-cell table:number-columns-repeated="2000000000" table:style-name="ce1" '
        'office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell>')
    s['repeat-rows-and-cells-bomb.ods'] = doc(
        '<table:table-row table:number-rows-repeated="1048576"><table:table-cell '
        'table:number-columns-repeated="16384" office:value-type="float" office:value="1" '
        'table:style-name="ce1"><text:p>1</text:p></table:table-cell></table:table-row>')
    s['repeat-negative.ods'] = doc(
        '<table:table-column table:number-columns-repeated="-5"/>'
        '<table:table-row table:number-rows-repeated="-1"><table:table-cell '
        'table:number-columns-repeated="-2147483648" office:value-type="float" office:value="1">'
        '<text:p>1</text:p></table:table-cell></table:table-row>')
    s['repeat-non-numeric.ods'] = doc(
        '<table:table-column table:number-columns-repeated="many"/>'
        '<table:table-row table:number-rows-repeated="0x10"><table:table-cell '
        'table:number-columns-repeated="1e9" office:value-type="float" office:value="1"><text:p>1</text:p>'
        '</table:table-cell><table:table-cell table:number-columns-repeated="99999999999999999999999">'
        '</table:table-cell><table:table-cell table:number-columns-repeated=""/></table:table-row>')
    s['tag-name-100k.ods'] = cell_doc('<table:' + 'x' * BIG + ' a="1"/><table:table-cell/>')
    s['attribute-value-100k.ods'] = cell_doc('<table:table-cell office:value-type="string" table:style-name="'
                                             + 'y' * BIG + '"><text:p>a</text:p></table:table-cell>')
    s['unterminated-tag.ods'] = (HEAD + '<office:body><office:spreadsheet><table:table table:name="S">'
                                 '<table:table-row><table:table-cell office:value-type="float" office:value="1"')
    s['unterminated-quote.ods'] = cell_doc('<table:table-cell office:value-type="float" office:value="1>'
                                           '<text:p>1</text:p></table:table-cell>')
    s['unterminated-document.ods'] = HEAD + '<office:body><office:spreadsheet><table:table table:name="S'
    s['paragraph-100k.ods'] = cell_doc('<table:table-cell office:value-type="string"><text:p>'
                                       + 'word ' * (BIG // 5) + '</text:p></table:table-cell>')
    s['nested-spans-10000.ods'] = cell_doc('<table:table-cell office:value-type="string"><text:p>'
                                           + '<text:span>' * 10000 + 'deep' + '</text:span>' * 10000
                                           + '</text:p></table:table-cell>')
    s['nested-spans-unclosed.ods'] = cell_doc('<table:table-cell office:value-type="string"><text:p>'
                                              + '<text:span>' * 10000 + 'deep</text:p></table:table-cell>')
    styles = ''.join('<style:style style:name="ce%d" style:family="table-cell"><style:text-properties '
                     'fo:color="#%06x"/></style:style>' % (i, i) for i in range(100000))
    s['styles-100000.ods'] = doc('<table:table-row><table:table-cell table:style-name="ce99999" '
                                 'office:value-type="float" office:value="1"><text:p>1</text:p>'
                                 '</table:table-cell></table:table-row>',
                                 styles='<office:automatic-styles>' + styles + '</office:automatic-styles>')
    bold = ''.join('<style:style style:name="ce%d" style:family="table-cell"><style:text-properties '
                   'fo:font-weight="bold"/></style:style>' % i for i in range(100000))
    s['styles-100000-one-look.ods'] = doc('<table:table-row><table:table-cell table:style-name="ce99999" '
                                          'office:value-type="float" office:value="1"><text:p>1</text:p>'
                                          '</table:table-cell></table:table-row>',
                                          styles='<office:automatic-styles>' + bold + '</office:automatic-styles>')
    million_maps = ('<number:number-style style:name="N1"><number:number number:decimal-places="1"/>'
                    + '<style:map style:condition="value()&gt;0" style:apply-style-name="N1"/>' * 1000000
                    + '</number:number-style>')
    million_texts = ('<number:number-style style:name="N2"><number:number number:decimal-places="1"/>'
                     + '<number:text>x</number:text>' * 1000000 + '</number:number-style>')
    absurd = ('<number:number-style style:name="N3"><number:number number:decimal-places="2147483647" '
              'number:min-integer-digits="99999999999999999999" number:display-factor="1e308"/>'
              '</number:number-style><number:date-style style:name="N4" number:language="xx" number:country="YY">'
              + '<number:day-of-week number:style="long"/>' * 100000 + '</number:date-style>')
    data_cells = ('<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>'
                  '<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>'
                  '<style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>'
                  '<style:style style:name="ce4" style:family="table-cell" style:data-style-name="N4"/>'
                  '<style:style style:name="ce5" style:family="table-cell" style:parent-style-name="ce5" '
                  'style:data-style-name="N5"/>')
    s['data-styles-hostile.ods'] = doc(
        '<table:table-row>' + ''.join(
            '<table:table-cell table:style-name="ce%d" office:value-type="float" office:value="1.5">'
            '<text:p>1.5</text:p></table:table-cell>' % i for i in range(1, 6))
        + '<table:table-cell office:value-type="date" office:date-value="-99999999-01-01"><text:p>x</text:p>'
        '</table:table-cell><table:table-cell office:value-type="time" office:time-value="PT99999999999999999999H">'
        '<text:p>x</text:p></table:table-cell><table:table-cell office:value-type="boolean" '
        'office:boolean-value="maybe"><text:p>x</text:p></table:table-cell></table:table-row>',
        styles='<office:automatic-styles>' + million_maps + million_texts + absurd + data_cells
               + '</office:automatic-styles>')
    s['formula-100k.ods'] = cell_doc('<table:table-cell table:formula="of:=' + '1+' * (BIG // 2) + '1" '
                                     'office:value-type="float" office:value="1"><text:p>1</text:p>'
                                     '</table:table-cell>')
    s['formula-nested-parens.ods'] = cell_doc('<table:table-cell table:formula="of:=' + '(' * 10000 + '1'
                                              + ')' * 10000 + '" office:value-type="float" office:value="1">'
                                              '<text:p>1</text:p></table:table-cell>')
    s['formula-unbalanced-parens.ods'] = cell_doc('<table:table-cell table:formula="of:=' + '(' * 10000
                                                  + 'SUM([.A1' + '" office:value-type="float" '
                                                  'office:value="1"><text:p>1</text:p></table:table-cell>')
    s['beyond-last-column.ods'] = cell_doc(
        '<table:table-cell table:number-columns-repeated="16384"/><table:table-cell '
        'office:value-type="string"><text:p>too far right</text:p></table:table-cell>')
    s['beyond-last-row.ods'] = doc(
        '<table:table-row table:number-rows-repeated="1048576"><table:table-cell/></table:table-row>'
        '<table:table-row><table:table-cell office:value-type="string"><text:p>too far down</text:p>'
        '</table:table-cell></table:table-row>')
    s['table-no-rows.ods'] = doc('')
    s['row-no-cells.ods'] = doc('<table:table-column/><table:table-row/><table:table-row></table:table-row>')
    s['invalid-utf8.ods'] = (cell_doc('<table:table-cell office:value-type="string"><text:p>@@BAD@@</text:p>'
                                      '</table:table-cell>').encode('utf-8')
                             .replace(b'@@BAD@@', b'\xc3\x28 \xff\xfe \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf'))
    return s


def write_bomb(path, gigabytes=4):
    """A content.xml of several GB of one repeated byte inside a cell,
    compressed at deflate level 9 and written in chunks so it never sits in
    memory: the archive stays a few MB."""
    with zipfile.ZipFile(path, 'w', compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr(info('mimetype', zipfile.ZIP_STORED), MIMETYPE)
        zi = info('content.xml')
        with z.open(zi, 'w', force_zip64=True) as f:
            f.write((HEAD + '<office:body><office:spreadsheet><table:table table:name="S"><table:table-row>'
                     '<table:table-cell office:value-type="string"><text:p>').encode())
            chunk = b'A' * (16 << 20)
            for _ in range(gigabytes * 64):
                f.write(chunk)
            f.write(b'</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet>'
                    b'</office:body></office:document-content>')


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_hostile.py OUTPUT_DIR')
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def p(name):
        return os.path.join(out, name)

    with open(p('not-a-zip.ods'), 'wb') as f:
        f.write(b'This is plain text and no ZIP archive at all.\n' * 20)
    open(p('empty-file.ods'), 'wb').close()
    write_ods(p('valid-small.ods'), valid_entries(SMALL_VALID))
    with open(p('valid-small.ods'), 'rb') as f:
        whole = f.read()
    with open(p('truncated.ods'), 'wb') as f:
        f.write(whole[:len(whole) // 2])
    with open(p('truncated-directory.ods'), 'wb') as f:
        f.write(whole[:-10])
    write_ods(p('no-content.ods'), [('META-INF/manifest.xml', MANIFEST), ('styles.xml', '<x/>')])
    write_ods(p('no-mimetype.ods'), [('content.xml', SMALL_VALID)], with_mimetype=False)
    write_ods(p('dotdot-entries.ods'), valid_entries(SMALL_VALID) + [
        ('../escaped.txt', 'escaped'), ('../../escaped2.txt', 'escaped'),
        ('sub/../../../escaped3.txt', 'escaped')])
    write_ods(p('dotdot-content.ods'), [('../content.xml', SMALL_VALID)])
    write_ods(p('absolute-entries.ods'), valid_entries(SMALL_VALID) + [
        ('/tmp/ods-hostile-absolute-entry.txt', 'absolute')])
    link = info('content.xml')
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    write_ods(p('symlink-content.ods'), [(link, '/etc/passwd')])
    link2 = info('META-INF/evil-link')
    link2.external_attr = (stat.S_IFLNK | 0o777) << 16
    write_ods(p('symlink-entry.ods'), [(link2, '/tmp')] + valid_entries(SMALL_VALID)
              + [('META-INF/evil-link/written-through-link.txt', 'through')])
    write_bomb(p('zip-bomb.ods'))
    for name, content in content_cases().items():
        if name != 'valid-small.ods':
            write_ods(p(name), valid_entries(content))
    for name in ['valid name with blanks.ods', "valid 'single' \"double\" quotes.ods",
                 'valid $HOME $(echo x) `id`.ods', 'valid;semi;colon.ods',
                 'valid-Ärger-Öl-Übung-ß-é-ñ-Ω-日本.ods']:
        write_ods(p(name), valid_entries(SMALL_VALID))


if __name__ == '__main__':
    main()
