#!/usr/bin/env python3
# make_seeds.py -- writes the seed corpus of the fuzz targets into
# tests/fuzz/corpus/<target>/ (or the folder given as the only argument):
# small inputs taken from the fixtures (content.xml and automatic styles of
# tests/fixtures/*.ods, the archives themselves) and fragments of the cases
# the unit tests use.  The output is the same on every run; the corpus is
# committed, and the tests replay it through the targets.
#
# The first bytes of an input are the target's parameters (see the
# comment at the top of each tests/fuzz/*_fuzz.cpp); the seeds vary them.
import io
import os
import shutil
import stat
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(SOURCE, 'tests', 'fixtures')
FIXED_TIME = (2020, 1, 1, 0, 0, 0)
MIMETYPE = b'application/vnd.oasis.opendocument.spreadsheet'

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2"')
HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content ' + NS + '>'
STYLES = ('<office:automatic-styles>'
          '<style:style style:name="co1" style:family="table-column">'
          '<style:table-column-properties style:column-width="2.258cm"/></style:style>'
          '<style:style style:name="ro1" style:family="table-row">'
          '<style:table-row-properties style:row-height="0.8in"/></style:style>'
          '<style:style style:name="ce1" style:family="table-cell">'
          '<style:table-cell-properties fo:background-color="#ffff00" fo:border="0.06pt solid #000000"/>'
          '<style:text-properties fo:font-weight="bold" fo:color="#c00000"/></style:style>'
          '</office:automatic-styles>')


def doc(body, styles=STYLES):
    return (HEAD + styles + '<office:body><office:spreadsheet><table:table table:name="Sheet1">'
            + body + '</table:table></office:spreadsheet></office:body></office:document-content>')


def row(cells, attrs=''):
    return '<table:table-row' + attrs + '>' + cells + '</table:table-row>'


def fixture_archives():
    return sorted(f for f in os.listdir(FIXTURES) if f.endswith('.ods'))


def fixture_content(name):
    with zipfile.ZipFile(os.path.join(FIXTURES, name)) as z:
        return z.read('content.xml')


def styles_part(content):
    """content.xml up to the start of the body."""
    end = content.find(b'<office:body>')
    return content[:end + len('<office:body>')] if end >= 0 else content


def zip_bytes(entries, compress=zipfile.ZIP_DEFLATED):
    """An archive in memory; entries: (name or ZipInfo, bytes or str)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as z:
        for name, data in entries:
            if isinstance(name, zipfile.ZipInfo):
                zi = name
            else:
                zi = zipfile.ZipInfo(name, FIXED_TIME)
                zi.compress_type = zipfile.ZIP_STORED if name == 'mimetype' else compress
                zi.external_attr = (stat.S_IFREG | 0o644) << 16
            z.writestr(zi, data.encode('utf-8') if isinstance(data, str) else data)
    return out.getvalue()


def b(text):
    return text.encode('utf-8') if isinstance(text, str) else text


def scanner_seeds():
    s = {}
    para = ('<table:table-row table:style-name="ro1"><table:table-cell office:value-type="string">'
            '<text:p>a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d<text:s/>e</text:p>'
            '</table:table-cell><table:table-cell/></table:table-row>')
    s['paragraph-spaces'] = b'\x05\x00\x00' + b(para)
    s['paragraph-spaces-small-buffers'] = b'\x00\x0d\x13' + b(para)
    s['annotation-before-paragraph'] = b'\x05\x08\x00' + b(
        '<table:table-cell office:value-type="float"><office:annotation><text:p>note</text:p>'
        '</office:annotation><text:p>12</text:p></table:table-cell>')
    s['nested-spans'] = b'\x03\x08\x08' + b(
        '<table:table-cell><text:p><text:span><text:span>x</text:span>y<text:a>z</text:a></text:span>'
        '</text:p><text:p>second</text:p></table:table-cell>')
    s['unclosed-paragraph'] = b'\x05\x08\x00' + b(
        '<table:table-cell><text:p>open<text:span>more<table:table-cell/><text:p>next</text:p>')
    s['counted-space-forms'] = b'\x05\x18\x00' + b(
        '<text:p>a<text:s text:c="5"/>b<TEXT:S TEXT:C="2" />c<text:s text:c="-1"/>d'
        '<text:s text:c="99999999999"/>e<text:s text:c="x"/>f<text:s text:c="5"/></text:p>')
    s['long-attribute-cut'] = b'\x05\x00\x00' + b(
        '<table:table-cell table:style-name="' + 'v' * 1500 + '"/><table:table-cell a="1"/>')
    s['quotes-hold-brackets'] = b'\x02\x10\x00' + b(
        '<a b=">" c=\'<\'><text:p x="a>b">t</text:p><c d="/"/>')
    s['declaration-comment-cdata'] = b'\x05\x00\x00' + b(
        '<?xml version="1.0"?><!-- a <comment> --><![CDATA[<text:p>]]><text:p>x</text:p>')
    s['unterminated-tag'] = b'\x01\x00\x00' + b('<table:table-cell office:value-type="float"')
    # a NUL byte cuts the stored text short, not the tag: the element stays self-closed
    s['nul-inside-tags'] = b'\x05\x08\x00' + b(
        '<table:table-cell\0 office:value-type="float"/><text:p>a\0b</text:p><a b="\0"/>')
    s['end-tags-and-empty'] = b'\x04\x20\x02' + b(
        '</table:table-row><table:table-cell/></table:table><table:table table:name="S"/>< >')
    for name in ('styles.ods', 'repeats.ods'):
        s['fixture-' + name[:-4] + '-head'] = b'\x05\x00\x00' + fixture_content(name)[:1500]
    return s


def text_seeds():
    s = {}
    s['escapes-latin1'] = b'\x00\x00' + 'a<\xe4>"b\''.encode('latin-1')
    s['entities-utf8'] = b'\x00\x00' + b('&quot;Gr\xfcn&quot; &apos;x&apos; &lt;&gt; &amp;amp;')
    s['numeric-references'] = b'\x00\x00' + b('&#252;&#x20AC;&#0;&#xD800;&#1114112;&#65&#x;&#99999999999;')
    s['entity-case'] = b'\x00\x00' + b('&AMP;&Lt;&GT;&QuOt;&apos')
    s['invalid-utf8'] = b'\x00\x00' + b'\xc3\x28 \xff\xfe \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80'
    s['four-byte-utf8'] = b'\x01\x00' + b('\U0001F600 \u20ac \u00e9 \u65e5\u672c')
    s['windows-1252-map'] = b'\x01\x00' + bytes(range(0x80, 0x100))
    s['synthetic-map'] = b'\x02\x00' + bytes(range(1, 0x100))
    s['small-destinations'] = b'\x00\x07' + b('&quot;\xe4\xf6\xfc&quot;')
    s['long-text'] = b'\x00\x00' + b'x' * 1100
    s['expanding-export'] = b'\x00\x00' + b'<' * 300 + b'"' * 100
    s['replace-pattern'] = b'\x40\x90' + b'aAaAaAbbbb' * 50
    return s


def formula_seeds():
    imports = [
        'of:=[.A1]+[.B2]', 'of:=SUM([.A1:.B5])', 'of:=[$Sheet2.B3]*2', 'of:=SUM([$Sheet2.A1:.A5])',
        'of:=[&apos;Sheet2&apos;.B3]', 'of:=[.A1]&lt;&gt;3', 'of:=[.A1]*10%',
        'of:=IF([.A1]&gt;0;&quot;a:b&quot;;1)', 'of:=COUNTA([.A1:.A9])',
        'of:=[$&apos;My Sheet&apos;.A1]', 'of:=[$Sheet1.A1:$Sheet2.B2]',
        'of:=[&apos;O&apos;&apos;Neil&apos;.A1:.B2]', 'of:=&quot;a&lt;&gt;b&quot;',
        'of:=&quot;&amp;lt;&amp;amp;&quot;', 'oooc:=SUM([.A1])', 'msoxl:=[.A1]+1',
        'of:=ORG.OPENOFFICE.EASTERSUNDAY(2020)+Pi()', 'of:=[&apos;S&apos;.A1:.B2',
        'of:=[&apos;', 'of:=[$', 'of:=' + '(' * 40 + '1' + ')' * 40,
        "of:=SUM([$'Bob''s &amp; Co'.A1:.B3])+['My Sheet'.A1:'My Sheet'.B3]",
        'of:=SUM([.A:.A])+SUM([$S.$1:.$2])', 'of:=[&apos;file:///x.ods&apos;#$Data.A1]+[.#REF!]',
        'of:=&quot;COUNTA(&quot;&amp;COUNTA([.AAA1])', 'of:=[$&#39;S&#39;.A1]',
    ]
    exports = [
        '=A1+b2', '=SUM(A1:B5)', '=@Sheet2@B3*2,5', '=A1!=3', '=IF(A1<3;"x";1)', '=NUM(A1:A9)',
        '=@Sheet2@B3:@Sheet2@C4', '=L10(A1)', '=$A$1:$B2', '=@S@A1:B2', "=@O'Neil@A1",
        '=@A&B <C>@A1:@A&B <C>@B2', '="x;y:<>!=@S@A1&"', '=A1>=1,5', '=@', '=@@', '=@S@A1:',
        '=SUM(A$1:A$1048576)+SUM(@S@$A1:@S@$XFD2)', "=[$'a@b'.A1]", '="ROU("&ROU(AAA1)',
        '=@Daten \xdcbersicht@D6',
    ]
    german = ['=SUMME(A1:A3)', '=WENN(A1>0;MITTELWERT(B1:B9);RUNDEN(C1;2))', '=ANZAHL2(A1:Z99)']
    s = {}
    for i, f in enumerate(imports):
        s['import-%02d' % i] = b'\x00\x00' + b(f)
    for i, f in enumerate(exports):
        s['export-%02d' % i] = b'\x00\x00' + f.encode('latin-1')
    for i, f in enumerate(german):
        s['german-names-%02d' % i] = b'\x01\x00' + f.encode('latin-1')
    s['small-destination'] = b'\x00\x09' + b('of:=IF([.A1]&gt;0;&quot;&amp;&quot;;1)')
    s['long-formula'] = b'\x00\x00' + b('=' + 'A1+' * 400 + '1')
    return s


def styles_seeds():
    s = {}
    for i, name in enumerate(fixture_archives()):
        s['fixture-' + name[:-4]] = bytes([i & 3]) + styles_part(fixture_content(name))
    frag = lambda x: b'\x00' + b('<office:automatic-styles>' + x + '</office:automatic-styles><office:body>')
    s['borders-per-side'] = frag(
        '<style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties '
        'fo:border-left="0.06pt solid #ff0000" fo:border-right="2.5pt double #00ff00" '
        'fo:border-bottom="none" fo:border-top="12pt solid"/></style:style>')
    s['border-all-and-none'] = frag(
        '<style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties '
        'fo:border="1pt solid #123456"/></style:style><style:style style:name="ce2" '
        'style:family="table-cell"><style:table-cell-properties fo:border="none"/></style:style>')
    s['lengths-and-units'] = frag(
        '<style:style style:name="co1" style:family="table-column"><style:table-column-properties '
        'style:column-width="0.8925in"/></style:style><style:style style:name="co2" '
        'style:family="table-column"><style:table-column-properties style:column-width="64pt"/>'
        '</style:style><style:style style:name="ro1" style:family="table-row"><style:table-row-properties '
        'style:row-height="22.58mm"/></style:style><style:style style:name="ro2" style:family="table-row">'
        '<style:table-row-properties style:row-height="-3cm"/></style:style>')
    s['unclosed-style'] = frag(
        '<style:style style:name="ce1" style:family="table-cell"><style:text-properties '
        'fo:font-style="italic"/><style:style style:name="ce2" style:family="table-cell">'
        '<style:paragraph-properties fo:text-align="center"/></style:style>')
    s['duplicate-names'] = frag(
        '<style:style style:name="ce1" style:family="table-cell"><style:text-properties fo:color="#010203"/>'
        '</style:style><style:style style:name="ce1" style:family="table-cell"/>'
        '<style:style style:name="" style:family="table-cell"/>')
    s['empty-section'] = b'\x00' + b('<office:automatic-styles/><office:body>')
    s['no-section'] = b'\x01' + b('<office:body><office:spreadsheet>')
    return s


def content_seeds():
    s = {}
    for name in fixture_archives():
        s['fixture-' + name[:-4]] = fixture_content(name)
    cell = lambda c: doc('<table:table-column table:style-name="co1"/>' + row(c, ' table:style-name="ro1"'))
    s['values-and-styles'] = b(cell(
        '<table:table-cell office:value-type="float" office:value="42" table:style-name="ce1"><text:p>42</text:p>'
        '</table:table-cell><table:table-cell office:value-type="string"><text:p>hello</text:p>'
        '</table:table-cell><table:table-cell table:formula="of:=[.A1]*2" office:value-type="float" '
        'office:value="84"><text:p>84</text:p></table:table-cell>'))
    s['repeats-and-covered'] = b(doc(
        '<table:table-column table:number-columns-repeated="3" table:default-cell-style-name="ce1"/>'
        + row('<table:table-cell table:number-columns-repeated="2" office:value-type="string">'
              '<text:p>r</text:p></table:table-cell><table:covered-table-cell table:number-columns-repeated="2"/>'
              '<table:table-cell table:number-columns-repeated="3" table:style-name="ce1"/>',
              ' table:number-rows-repeated="2"')
        + row('<table:table-cell table:number-columns-spanned="2" office:value-type="float" office:value="1">'
              '<text:p>1</text:p></table:table-cell><table:covered-table-cell/>')))
    s['repeat-counts-odd'] = b(doc(
        '<table:table-column table:number-columns-repeated="-5"/>'
        + row('<table:table-cell table:number-columns-repeated="0x10" office:value-type="float" '
              'office:value="1"><text:p>1</text:p></table:table-cell><table:table-cell '
              'table:number-columns-repeated="99999999999999"/>', ' table:number-rows-repeated="many"')))
    s['groups-headers-names'] = b(doc(
        '<table:table-header-rows>' + row('<table:table-cell office:value-type="string"><text:p>h</text:p>'
                                          '</table:table-cell>') + '</table:table-header-rows>'
        '<table:table-row-group>' + row('<table:table-cell/>') + '</table:table-row-group>'
        '<table:named-expressions><table:named-range table:name="n"/></table:named-expressions>'
        + row('<table:table-cell office:value-type="string"><text:p>after</text:p></table:table-cell>')))
    s['two-tables-and-empty'] = b(HEAD + STYLES + '<office:body><office:spreadsheet>'
                                  '<table:table table:name="A&amp;B &lt;1&gt;">' + row(
                                      '<table:table-cell office:value-type="string"><text:p>x</text:p>'
                                      '</table:table-cell>') + '</table:table><table:table table:name="E"/>'
                                  '</office:spreadsheet></office:body></office:document-content>')
    s['annotation-and-spaces'] = b(cell(
        '<table:table-cell office:value-type="string"><office:annotation><text:p>note</text:p>'
        '</office:annotation><text:p>a<text:s text:c="4"/>b<text:tab/>c</text:p></table:table-cell>'))
    s['unterminated'] = b(HEAD + '<office:body><office:spreadsheet><table:table table:name="S">'
                          '<table:table-row><table:table-cell office:value-type="float" office:value="1"')
    s['invalid-utf8'] = b(cell('<table:table-cell office:value-type="string"><text:p>@@</text:p>'
                               '</table:table-cell>')).replace(b'@@', b'\xc3\x28\xff\xfe\xe2\x82')
    return s


def archive_seeds():
    s = {}
    for name in ('structure.ods', 'units.ods', 'sheets.ods', 'formulas.ods'):
        with open(os.path.join(FIXTURES, name), 'rb') as f:
            s['fixture-' + name[:-4]] = f.read()
    small = doc(row('<table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p>'
                    '</table:table-cell>'))
    s['small-deflated'] = zip_bytes([('mimetype', MIMETYPE), ('content.xml', small)])
    s['small-stored'] = zip_bytes([('mimetype', MIMETYPE), ('content.xml', small)], zipfile.ZIP_STORED)
    s['no-content'] = zip_bytes([('mimetype', MIMETYPE), ('styles.xml', '<x/>')])
    s['dotdot-entries'] = zip_bytes([('content.xml', small), ('../escaped.txt', 'e'),
                                     ('../../escaped2.txt', 'e')])
    d = zipfile.ZipInfo('sub/', FIXED_TIME)
    d.external_attr = (stat.S_IFDIR | 0o755) << 16
    s['directory-entry'] = zip_bytes([(d, b''), ('sub/x.txt', 'x'), ('content.xml', small)])
    s['empty-archive'] = zip_bytes([])
    whole = s['small-deflated']
    s['truncated'] = whole[:len(whole) // 2]
    return s


def names_seeds():
    # parameter byte (bit 0: table scope, bits 1-2: stream buffer), then
    # the content of a table:named-expressions element
    seeds = {}
    cases = {
        'ranges': '<table:named-range table:name="PriceList" table:base-cell-address="$Sheet1.$A$1" '
                  'table:cell-range-address="$Sheet1.$B$2:.$B$5"/>'
                  '<table:named-range table:name="Rel" table:base-cell-address="$Sheet1.$C$2" '
                  'table:cell-range-address="$Sheet1.B2"/>',
        'quoted': '<table:named-range table:name="T" table:base-cell-address="$&apos;My Sheet&apos;.$A$1" '
                  'table:cell-range-address="$&apos;My Sheet&apos;.$A$1:.$A$3" table:range-usable-as="filter"/>',
        'expressions': '<table:named-expression table:name="D" table:base-cell-address="$Sheet1.$A$1" '
                       'table:expression="of:=[$Sheet1.$B$2]*2"/>'
                       '<table:named-expression table:name="V" table:expression="VLOOKUP([.D3];[.$A$2:.$B$14];2;1)"/>'
                       '<table:named-expression table:name="R" table:expression="Sheet1.#REF!"/>',
        'bad': '<table:named-range table:name="NoAddr"/><table:named-range table:name="Far" '
               'table:cell-range-address="$Sheet1.$XFE$1"/><table:named-range table:name="a" '
               'table:cell-range-address="Sheet1.$A$1"/><table:named-range table:name="A" '
               'table:cell-range-address="Sheet1.$A$2"/><table:named-expression table:name="Self" '
               'table:expression="of:=Self+1"/>',
        'open': '<table:named-range table:name="x" table:cell-range-address="Sheet1.A1"></table:named-range>'
                '<table:named-range table:name="y',
    }
    for i, (name, body) in enumerate(cases.items()):
        seeds[name] = bytes([i % 8]) + b(body + '</table:named-expressions></table:table>')
    seeds['long'] = bytes([2]) + b('<table:named-expression table:name="L" table:expression="of:='
                                  + '1+' * 20000 + '1"/></table:named-expressions>')
    return seeds


def formats_seeds():
    """Data styles as the fixtures hold them (content.xml and styles.xml),
    and hand-made ones for each element and the hostile sizes, with a
    date and a duration as the first element of some."""
    import re
    s = {}
    pattern = re.compile(rb'<number:[a-z-]+-style\b.*?</number:[a-z-]+-style>', re.S)
    for name in fixture_archives():
        with zipfile.ZipFile(os.path.join(FIXTURES, name)) as z:
            parts = [z.read(m) for m in ('content.xml', 'styles.xml') if m in z.namelist()]
        found = []
        for part in parts:
            found += pattern.findall(part)
        if found:
            s['fixture-' + name[:-4]] = bytes([len(found) & 7]) + b'\0'.join(found[:64])
    hand = {
        'currency-map': '<number:currency-style style:name="P0"><number:number number:decimal-places="2" '
                        'number:min-integer-digits="1" number:grouping="true"/><number:text> </number:text>'
                        '<number:currency-symbol number:language="de" number:country="DE">\u20ac</number:currency-symbol>'
                        '</number:currency-style>\0<number:currency-style style:name="M"><style:text-properties '
                        'fo:color="#ff0000"/><number:text>-</number:text><number:number number:decimal-places="2"/>'
                        '<style:map style:condition="value()&gt;=0" style:apply-style-name="P0"/></number:currency-style>',
        'date-time': '2024-03-15T12:30:00\0<number:date-style style:name="D"><number:day-of-week number:style="long"/>'
                     '<number:text>, </number:text><number:day/><number:text>.</number:text><number:month '
                     'number:textual="true"/><number:year number:style="long"/><number:hours/><number:minutes/>'
                     '<number:seconds number:decimal-places="3"/><number:am-pm/><number:quarter/><number:week-of-year/>'
                     '<number:era/></number:date-style>',
        'elapsed': 'PT36H30M15.25S\0<number:time-style style:name="T" number:truncate-on-overflow="false">'
                   '<number:hours/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>',
        'fraction-scientific': '<number:number-style style:name="F"><number:fraction number:min-integer-digits="0" '
                               'number:min-numerator-digits="2" number:denominator-value="16"/></number:number-style>'
                               '\0<number:number-style style:name="E"><number:scientific-number '
                               'number:decimal-places="2" number:min-exponent-digits="3"/></number:number-style>',
        'embedded-text': '<number:number-style style:name="Z"><number:number number:decimal-places="0" '
                         'number:min-integer-digits="9" number:display-factor="1000000"><number:embedded-text '
                         'number:position="3">-</number:embedded-text></number:number><number:text>"kg"</number:text>'
                         '</number:number-style>',
        'boolean-text': '<number:boolean-style style:name="B"><number:boolean/></number:boolean-style>\0'
                        '<number:text-style style:name="X"><number:text>&amp;</number:text><number:text-content/>'
                        '</number:text-style>',
        'absurd-digits': '<number:number-style style:name="A"><number:number number:decimal-places="99999999999" '
                         'number:min-integer-digits="-5"/></number:number-style>',
        'self-map': '<number:number-style style:name="S"><number:number/>'
                    + '<style:map style:condition="value()&gt;0" style:apply-style-name="S"/>' * 8
                    + '</number:number-style>',
        'cut': '<number:percentage-style style:name="P"><number:number number:decimal-places="1"/><number:text>%',
    }
    for i, (name, text) in enumerate(sorted(hand.items())):
        s[name] = bytes([i & 7]) + b(text)
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'corpus')
    targets = {'scanner': scanner_seeds(), 'text': text_seeds(), 'formula': formula_seeds(),
               'styles': styles_seeds(), 'content': content_seeds(), 'archive': archive_seeds(),
               'names': names_seeds(), 'formats': formats_seeds()}
    for target, seeds in targets.items():
        folder = os.path.join(out, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
