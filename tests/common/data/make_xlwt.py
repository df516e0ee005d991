# Writes the xlwt-made test workbooks. Run with Debian's python: /usr/bin/python3 make_xlwt.py OUTDIR
import datetime
import sys
import xlwt

out = sys.argv[1]

# Quotation sheet: Chinese texts, integers, decimals, dates in three formats, a date-time,
# empty cells, a boolean and an error value.
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('行情')
heads = ['日期', '证券代码', '收盘价', '均价', '市场', '证券类别', '账套', '市值', '结算价']
for c, h in enumerate(heads):
    ws.write(0, c, h)
iso = xlwt.easyxf(num_format_str='yyyy-mm-dd')
slash = xlwt.easyxf(num_format_str='yyyy/m/d')
chinese = xlwt.easyxf(num_format_str='yyyy"年"m"月"d"日"')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')
money = xlwt.easyxf(num_format_str='#,##0.00')
ws.write(1, 0, datetime.date(2024, 1, 5), iso)
ws.write(1, 1, '600000')
ws.write(1, 2, 10.25)
ws.write(1, 4, '上海')
ws.write(1, 5, '债券')
ws.write(1, 6, 12)
ws.write(2, 0, datetime.date(2024, 1, 8), slash)
ws.write(2, 1, 1)
ws.write(2, 2, -0.005)
ws.write(2, 3, 123456789012)
ws.write(2, 4, '深圳')
ws.write(2, 5, '期权')
ws.write(2, 6, 21)
ws.write(2, 7, 1000.5, money)
ws.write(2, 8, 3.14)
ws.write(3, 0, datetime.date(2023, 12, 29), chinese)
ws.write(3, 1, '110030')
ws.write(3, 2, 0.1)
ws.write(3, 3, 99.999999)
ws.write(3, 4, '银行间')
ws.write(3, 5, '基金')
ws.write_merge(3, 3, 6, 6, 12)
ws.write(3, 7, '')
ws.write(4, 0, datetime.datetime(2024, 2, 29, 14, 30, 5), stamp)
ws.write(4, 1, 'SH600000')
ws.write(4, 2, True)
ws.write(4, 3, xlwt.Formula('1/0'))
ws.write(4, 4, '')
ws.write(5, 5, '理财产品')
ws.write(6, 1, 'tail')
wb.add_sheet('第二页').write(0, 0, 'not read')
wb.save(out + '/quotes_xlwt.xls')

# Shared strings well past one record (8224 bytes), so CONTINUE records carry them,
# with 16-bit (Chinese) and 8-bit (ASCII) strings mixed.
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('长文本')
ws.write(0, 0, '序号')
ws.write(0, 1, '中文')
ws.write(0, 2, 'ascii')
for i in range(1, 1201):
    ws.write(i, 0, i)
    ws.write(i, 1, '第%d行证券名称较长的中文文本用于共享字符串表跨记录' % i)
    ws.write(i, 2, 'row %d plain ascii text long enough to fill records' % i)
wb.save(out + '/long_xlwt.xls')
