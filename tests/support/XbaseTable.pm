# Writes a dBASE table with Perl XBase (libdbd-xbase-perl) for the test fixtures: language
# byte 0, no .cpg, texts encoded as asked and cut at their field's byte length, as XBase does.
# A table with memo fields (type M) gets its memo file beside it: .dbt for dBASE III (version
# 3) and dBASE IV (version 0x8B), .fpt for FoxPro (version 0xF5).
package XbaseTable;
use strict;
use warnings;
use Encode qw(encode);
use XBase;

# write($path, $encoding, [[name, type, length, decimals?], ...], [values...], ...)
sub write {
    my ($path, $encoding, $fields, @rows) = @_;
    write_version($path, $encoding, undef, $fields, @rows);
}

# The same with the table's version byte (undef: XBase's default, dBASE III).
sub write_version {
    my ($path, $encoding, $version, $fields, @rows) = @_;
    (my $base = $path) =~ s/\.dbf$//i;
    unlink $path, "$base.dbt", "$base.fpt";
    my $t = XBase->create(
        name           => $path,
        (defined $version ? (version => $version) : ()),
        field_names    => [map { $_->[0] } @$fields],
        field_types    => [map { $_->[1] } @$fields],
        field_lengths  => [map { $_->[2] } @$fields],
        field_decimals => [map { $_->[3] // 0 } @$fields],
    ) or die XBase->errstr;
    my $n = 0;
    for my $row (@rows) {
        my @bytes = map { defined $_ && /[^\x00-\x7F]/ ? encode($encoding, $_) : $_ } @$row;
        $t->set_record($n++, @bytes) or die $t->errstr;
    }
    $t->close;
}

1;
