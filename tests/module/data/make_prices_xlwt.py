# Writes the xlwt-made quotation workbooks of the price-import tests:
# /usr/bin/python3 make_prices_xlwt.py OUTDIR
import sys
import xlwt

out = sys.argv[1]
HEADS = ['日期', '证券代码', '收盘价', '均价', '市场', '证券类别', '账套', '市值', '结算价']


def book(name, rows):
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('行情')
    for c, h in enumerate(HEADS):
        ws.write(0, c, h)
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            if v is not None:
                ws.write(r, c, v)
    wb.add_sheet('说明').write(0, 0, 'not read')
    wb.save(out + '/' + name)


D = '2024-06-28'
# One line for each line check; numbers as numbers, codes as text.
book('prices_xlwt.xls', [
    [D, '019547', 101.25, 101.3, '上海', '债券', None],               # 1 empty book: the host's
    [D, '019640', 99.5, None, '上海', '债券', 2],                     # 2 book 2 is not 12 or 21
    [D, None, 99.0, None, '上海', '债券', 12],                        # 3 no code
    [D, '163215', None, None, '上海', '债券', 12],                    # 4 no price: no item
    [D, 'F0001', None, None, '上海', '基金', 21, 1000000.5],          # 5 fund at market value
    [D, '10004321', 0.25, 0.26, '上交所&期权', '期权', 12, None, 0.2512],  # 6 option
    [D, '019658', 'abc', None, '上海', '债券', 12],                   # 7 not a number
    [D, '019666', None, 100.5, '上海', '债券', 21, None, 9.9],        # 8 average only
    [D, 'UNKNOWN1', 10, None, '上海', '债券', 12],                    # 9 the server knows it not
    [D, 'F0002', 1.01, None, '上海', '理财产品', 12, 500],            # 10 not at market value
])

# Fifteen lines whose book the operator does not have.
book('errors15_xlwt.xls', [[D, '0195%02d' % i, 100 + i, None, '上海', '债券', 99] for i in range(15)])

# The end-to-end file: demo bonds of both books on the business date.
book('server_prices_xlwt.xls', [
    [D, '019547', 101.5, 101.55, '上海', '债券', 1],
    [D, '101516', 99.875, None, '深圳', '债券', 2],
    [D, '200205', None, 100.125, '国内银行间', '债券', 1],
])

# A bond held at market value priced as a bond: the server refuses the whole upload.
book('server_mismatch_xlwt.xls', [
    [D, '019640', 88.8, None, '上海', '债券', 1],
    [D, 'MV0001', 77.7, None, '上海', '债券', 1],
])

# Lines the server would refuse among good ones, on a day without stored prices: the bad
# lines are the file's errors and the others are stored.
B = '2024-06-21'
book('server_badlines_xlwt.xls', [
    [B, '019547', 101.5, None, '上海', '债券', 1],                    # 1 good
    [B, '101516', '1,234.5', None, '深圳', '债券', 2],                # 2 group separator: price error
    [B, '200205', 100.125, 'abc', '国内银行间', '债券', 1],           # 3 average price not a number
    ['2026-13-45', '019640', 88.8, None, '上海', '债券', 1],          # 4 not a date
    [B, '200205', -88.8, None, '国内银行间', '债券', 2],              # 5 negative closing price
    [B, '019640', 99.25, '1.0125e2', '上海', '债券', 1],              # 6 exponent
    [B, '019640', 99.5, None, '上海', '债券', 2],                     # 7 good
])

# A refused line before two good ones, the second a bond held at market value but priced as
# a bond: the server refuses the upload for its second item, the file's third line.
book('server_mismatchline_xlwt.xls', [
    ['2024-06-19', '019547', 'abc', None, '上海', '债券', 1],          # 1 price error
    ['2024-06-19', '019640', 88.8, None, '上海', '债券', 1],           # 2
    ['2024-06-19', 'MV0002', 77.7, None, '上海', '债券', 1],           # 3
])
