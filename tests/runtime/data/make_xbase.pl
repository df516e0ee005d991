#!/usr/bin/perl
# Writes the dBASE tables of this folder with Perl XBase (libdbd-xbase-perl), a writer
# independent of LibreOffice. XBase writes language byte 0 and no .cpg, and cuts a text at
# its field's byte length, so the text alone tells the encoding.
use strict;
use warnings;
use File::Basename qw(dirname);
use lib dirname(__FILE__) . '/../../support';
use XbaseTable;

my $here = dirname(__FILE__);

sub table {
    my ($file, $encoding, $fields, @rows) = @_;
    XbaseTable::write("$here/$file", $encoding, $fields, @rows);
}

my @quoteFields = (['ZQDM', 'C', 10], ['SC', 'C', 10], ['ZQPZ', 'C', 8], ['NET_VALUE', 'N', 12, 3],
                   ['DATA_DATE', 'D', 8]);

# UTF-8 with texts longer than their fields: 深圳证券交易所 and 银行间市场 are cut after
# ten bytes, 理财产品 after eight, each inside a character.
table('xbase_utf8_cut.dbf', 'UTF-8', \@quoteFields,
      ['600000', "\x{4E0A}\x{6D77}", "\x{503A}\x{5238}", 10.25, 20240105],
      ['000001', "\x{6DF1}\x{5733}\x{8BC1}\x{5238}\x{4EA4}\x{6613}\x{6240}", "\x{671F}\x{6743}", 20.5, 20240108],
      ['110030', "\x{94F6}\x{884C}\x{95F4}\x{5E02}\x{573A}", "\x{7406}\x{8D22}\x{4EA7}\x{54C1}", 99.999, 20240109]);

# GBK, bonds only: 债券 and 证券 in GBK are also valid two-byte UTF-8.
table('xbase_gbk_bonds.dbf', 'GBK', [['ZQDM', 'C', 10], ['ZQPZ', 'C', 4], ['MC', 'C', 12], ['NET_VALUE', 'N', 12, 3]],
      ['010107', "\x{503A}\x{5238}", "\x{8BC1}\x{5238}A", 101.5],
      ['110030', "\x{503A}\x{5238}", 'BOND 2030', 99.999]);

# Memo fields in the three memo files. Only the memos carry Chinese in the dBASE III table, so
# they alone tell its encoding; the second memo runs over several blocks and holds line breaks.
my @memoFields = (['ZQDM', 'C', 10], ['BZ', 'M', 10]);
my $long = join("\r\n", map { "\x{7B2C}$_\x{884C}\x{4F30}\x{503C}\x{8BF4}\x{660E}" } 1 .. 80);   # 第N行估值说明
my @memoRows = (['600000', "\x{4E0A}\x{6D77}\x{8BC1}\x{5238}\x{4EA4}\x{6613}\x{6240}\x{6302}\x{724C}"],   # 上海证券交易所挂牌
                ['000001', $long],
                ['110030', ''],
                ['019547', 'plain note']);
XbaseTable::write_version("$here/memo_dbase3_gbk.dbf", 'GBK', 3, \@memoFields, @memoRows);
XbaseTable::write_version("$here/memo_dbase4_gbk.dbf", 'GBK', 0x8B, \@memoFields, @memoRows);
XbaseTable::write_version("$here/memo_foxpro_utf8.dbf", 'UTF-8', 0xF5, \@memoFields, @memoRows);
