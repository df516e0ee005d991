# Writes a dBASE table with Perl XBase (libdbd-xbase-perl) for the test fixtures: language
# byte 0, no .cpg, texts encoded as asked and cut at their field's byte length, as XBase does.
package XbaseTable;
use strict;
use warnings;
use Encode qw(encode);
use XBase;

# write($path, $encoding, [[name, type, length, decimals?], ...], [values...], ...)
sub write {
    my ($path, $encoding, $fields, @rows) = @_;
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
        my @bytes = map { defined $_ && /[^\x00-\x7F]/ ? encode($encoding, $_) : $_ } @$row;
        $t->set_record($n++, @bytes) or die $t->errstr;
    }
    $t->close;
}

1;
