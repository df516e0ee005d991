#!/usr/bin/env bash
# Regenerates the quotation files of the price-import tests with the programs that write
# them in the field: xlwt, LibreOffice (from prices25_lo.csv) and Perl XBase.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 "$here/make_prices_xlwt.py" "$here"
perl "$here/make_prices_xbase.pl" "$here"
cd "$tmp"
cp "$here/prices25_lo.csv" .
soffice "-env:UserInstallation=file://$tmp/profile" --headless --infilter='CSV:44,34,76,1,1/2/2/2/3/2/4/2' \
    --convert-to xls prices25_lo.csv >/dev/null 2>&1
cp prices25_lo.xls "$here/prices25_lo.xls"
