#!/usr/bin/perl
# Writes the dBASE quotation tables of the price-import tests with Perl XBase
# (libdbd-xbase-perl): texts in GBK, language byte 0 and no .cpg, as field tools write them.
use strict;
use utf8;
use warnings;
use Encode qw(encode);
use File::Basename qw(dirname);
use XBase;

my $here = $ARGV[0] // dirname(__FILE__);

sub table {
    my ($file, $fields, @rows) = @_;
    my $path = "$here/$file";
    unlink $path;
    my $t = XBase->create(
        name           => $path,
        field_names    => [map { $_->[0] } @$fields],
        field_types    => [map { $_->[1] } @$fields],
        field_lengths  => [map { $_->[2] } @$fields],
        field_decimals => [map { $_->[3] // 0 } @$fields],
    ) or die XBase->errstr;
    my $n = 0;
    for my $row (@rows) {
        my @bytes = map { defined $_ && /[^\x00-\x7F]/ ? encode('gbk', $_) : $_ } @$row;
        $t->set_record($n++, @bytes) or die $t->errstr;
    }
    $t->close;
}

my @full = (['data_date', 'C', 10], ['zqdm', 'C', 12], ['net_value', 'C', 16], ['avg_value', 'C', 16],
            ['sc', 'C', 20], ['zqpz', 'C', 12], ['ztbh', 'C', 6], ['sz', 'C', 20], ['jsjg', 'C', 16]);
table('prices_xbase.dbf', \@full,
    ['2024-06-28', '019547', '101.25', '101.3', '上海', '债券', '', '', ''],        # 1 empty book
    ['2024-06-28', '10004321', '0.25', '', '上交所', '期权', '21', '', '0.2512'],   # 2 option
    ['2024-06-28', 'UNKNOWN2', '9.5', '', '深圳', '债券', '12', '', ''],            # 3 unknown
    ['2024-06-28', 'F0001', '', '', '上海', '基金', '21', '250000', ''],            # 4 fund at market value
);

# Five fields: no market, type-name or book fields.
table('short5_xbase.dbf',
      [['data_date', 'C', 10], ['zqdm', 'C', 12], ['net_value', 'C', 16], ['avg_value', 'C', 16], ['zqpz', 'C', 12]],
    ['2024-06-28', '019547', '101.25', '101.3', '债券'],
    ['2024-06-28', '', '99', '', '债券'],
);
