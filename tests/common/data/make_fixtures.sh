#!/usr/bin/env bash
# Regenerates the workbooks and tables in this folder from their sources here, with the
# programs that write them in the field: xlwt and LibreOffice.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
profile="-env:UserInstallation=file://$tmp/profile"
lo() { soffice "$profile" --headless "$@" >/dev/null 2>&1; }

/usr/bin/python3 "$here/make_xlwt.py" "$here"

cd "$tmp"
cp "$here/quotes_lo.fods" .
lo --convert-to xls quotes_lo.fods
lo --convert-to xlsx quotes_lo.fods
cp quotes_lo.xls "$here/quotes_lo.xls"
cp quotes_lo.xlsx "$here/xlsx_renamed.xls"

# A workbook in the 1904 date system (DATEMODE 1), with a date formula and a number
# shown with leading zeros.
cp "$here/dates1904_lo.fods" .
lo --convert-to xls dates1904_lo.fods
cp dates1904_lo.xls "$here/dates1904_lo.xls"

# Long shared-string table written by LibreOffice from a CSV (UTF-8, comma, quote).
/usr/bin/python3 - <<'PY' > long_lo.csv
print('序号,中文,ascii')
for i in range(1, 1201):
    print('%d,第%d行证券名称较长的中文文本用于共享字符串表跨记录,row %d plain ascii text long enough to fill records' % (i, i, i))
PY
lo --infilter='CSV:44,34,76,1' --convert-to xls long_lo.csv
cp long_lo.xls "$here/long_lo.xls"

# dBASE tables: UTF-8 (LibreOffice writes language byte 0 and no .cpg) and GBK.
cp "$here/quotes_dbf.csv" .
lo --infilter='CSV:44,34,76,1,1/2/2/2' --convert-to 'dbf:dBase:76' quotes_dbf.csv
cp quotes_dbf.dbf "$here/quotes_lo_utf8.dbf"
rm quotes_dbf.dbf
lo --infilter='CSV:44,34,76,1,1/2/2/2' --convert-to 'dbf:dBase:67' quotes_dbf.csv
cp quotes_dbf.dbf "$here/quotes_lo_gbk.dbf"
