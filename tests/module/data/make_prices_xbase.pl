#!/usr/bin/perl
# Writes the dBASE quotation tables of the price-import tests with Perl XBase
# (libdbd-xbase-perl): texts in GBK, language byte 0 and no .cpg, as field tools write them.
use strict;
use utf8;
use warnings;
use File::Basename qw(dirname);
use lib dirname(__FILE__) . '/../../support';
use XbaseTable;

my $here = $ARGV[0] // dirname(__FILE__);

sub table {
    my ($file, $fields, @rows) = @_;
    XbaseTable::write("$here/$file", 'gbk', $fields, @rows);
}

my @full = (['data_date', 'C', 10], ['zqdm', 'C', 12], ['net_value', 'C', 16], ['avg_value', 'C', 16],
            ['sc', 'C', 20], ['zqpz', 'C', 12], ['ztbh', 'C', 6], ['sz', 'C', 20], ['jsjg', 'C', 16]);
table('prices_xbase.dbf', \@full,
    ['2024-06-28', '019547', '101.25', '101.3', '上海', '债券', '', '', ''],        # 1 empty book
    ['2024-06-28', '10004321', '0.25', '', '上交所', '期权', '21', '', '0.2512'],   # 2 option
    ['2024-06-28', 'UNKNOWN2', '9.5', '', '深圳', '债券', '12', '', ''],            # 3 unknown
    ['2024-06-28', 'F0001', '', '', '上海', '基金', '21', '250000', ''],            # 4 fund at market value
);

# A table with lines the server would refuse among good ones, on a day without stored prices.
table('server_badlines_xbase.dbf', \@full,
    ['2024-06-20', '019547', '101.5', '', '上海', '债券', '1', '', ''],             # 1 good
    ['2024-06-20', '101516', '1e3', '', '深圳', '债券', '2', '', ''],               # 2 exponent: price error
    ['2024-06-20', '019640', '99.25', '', '上海', '期权', '1', '', '#DIV/0!'],      # 3 settlement price
    ['2024-06-20', '101516', '99.875', '', '深圳', '债券', '2', '', ''],            # 4 good
);

# Five fields: no market, type-name or book fields.
table('short5_xbase.dbf',
      [['data_date', 'C', 10], ['zqdm', 'C', 12], ['net_value', 'C', 16], ['avg_value', 'C', 16], ['zqpz', 'C', 12]],
    ['2024-06-28', '019547', '101.25', '101.3', '债券'],
    ['2024-06-28', '', '99', '', '债券'],
);
