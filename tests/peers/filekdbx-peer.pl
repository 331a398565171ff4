#!/usr/bin/perl
# The File::KDBX peer: makes a vault from the content JSON, or prints its own view of a vault.
#   perl filekdbx-peer.pl make PLAN.json OUT.kdbx --version 3|4 --cipher twofish|aes|chacha20
#        --kdf aeskdf|argon2d|argon2id [--password P] [--keyfile K]
#   perl filekdbx-peer.pl view FILE [--password P] [--keyfile K]
use strict;
use warnings;
use utf8;
use File::KDBX;
use File::KDBX::Constants qw(:version :cipher :kdf);
use File::KDBX::Util qw(format_uuid);
use JSON::PP;
use MIME::Base64 qw(decode_base64);
use Digest::SHA qw(sha256_hex);
use POSIX qw(strftime);
use Time::Piece;

binmode STDOUT, ':raw';
my ($command, @rest) = @ARGV;
my (@positional, %opt);
while (@rest) {
    my $a = shift @rest;
    if ($a =~ /^--(.+)$/) { $opt{$1} = shift @rest } else { push @positional, $a }
}
# Arguments arrive as UTF-8 bytes; the password is text.
utf8::decode($opt{password}) if defined $opt{password};

sub slurp { my ($p) = @_; open my $fh, '<:raw', $p or die "$p: $!"; local $/; my $d = <$fh>; close $fh; $d }

sub key {
    my @parts;
    push @parts, $opt{password} if defined $opt{password};
    push @parts, { file => $opt{keyfile} } if defined $opt{keyfile};
    return @parts == 1 ? $parts[0] : \@parts;
}

sub uuid_bytes { my ($t) = @_; $t =~ s/-//g; pack('H*', $t) }
sub uuid_text { lc format_uuid($_[0], '-') }

sub attachment_bytes {
    my ($a) = @_;
    return defined $a->{text} ? do { my $t = $a->{text}; utf8::encode($t); $t } : decode_base64($a->{base64});
}

sub entry_fields {
    my ($plan) = @_;
    my %protect = map { $_ => 1 } @{ $plan->{protected} // [] };
    my %strings = map { $_ => { value => $plan->{strings}{$_}, ($protect{$_} ? (protect => 1) : ()) } }
        keys %{ $plan->{strings} // {} };
    my %binaries = map { $_ => { value => attachment_bytes($plan->{attachments}{$_}) } }
        keys %{ $plan->{attachments} // {} };
    return (strings => \%strings, binaries => \%binaries);
}

sub make_group {
    my ($group, $plan) = @_;
    for my $e (@{ $plan->{entries} // [] }) {
        my $entry = $group->add_entry(($e->{uuid} ? (uuid => uuid_bytes($e->{uuid})) : ()), entry_fields($e));
        $entry->add_historical_entry(File::KDBX::Entry->new(uuid => $entry->uuid, entry_fields($_)))
            for @{ $e->{history} // [] };
    }
    for my $g (@{ $plan->{groups} // [] }) {
        my $child = $group->add_group(name => $g->{name}, ($g->{uuid} ? (uuid => uuid_bytes($g->{uuid})) : ()));
        make_group($child, $g);
    }
}

sub make {
    my ($plan_path, $out) = @positional;
    my $plan = JSON::PP->new->utf8->decode(slurp($plan_path));
    my $kdbx = File::KDBX->new;
    my $v4 = ($opt{version} // 4) == 4;
    $kdbx->version($v4 ? KDBX_VERSION_4_0 : KDBX_VERSION_3_1);
    my %ciphers = (aes => CIPHER_UUID_AES256, twofish => CIPHER_UUID_TWOFISH, chacha20 => CIPHER_UUID_CHACHA20);
    $kdbx->cipher_id($ciphers{ $opt{cipher} // 'twofish' });
    my $kdf = $opt{kdf} // 'aeskdf';
    if ($kdf eq 'aeskdf') {
        $kdbx->kdf_parameters({ KDF_PARAM_UUID() => KDF_UUID_AES, KDF_PARAM_AES_ROUNDS() => 1000,
                                KDF_PARAM_AES_SEED() => "\1" x 32 });
    } else {
        $kdbx->kdf_parameters({ KDF_PARAM_UUID() => ($kdf eq 'argon2d' ? KDF_UUID_ARGON2D : KDF_UUID_ARGON2ID),
                                KDF_PARAM_ARGON2_SALT() => "\2" x 32, KDF_PARAM_ARGON2_PARALLELISM() => 1,
                                KDF_PARAM_ARGON2_MEMORY() => 1 << 20, KDF_PARAM_ARGON2_ITERATIONS() => 2,
                                KDF_PARAM_ARGON2_VERSION() => 0x13 });
    }
    $kdbx->database_name($plan->{name});
    $kdbx->root->name($plan->{root}{name});
    $kdbx->root->uuid(uuid_bytes($plan->{root}{uuid})) if $plan->{root}{uuid};
    make_group($kdbx->root, $plan->{root});
    for my $d (@{ $plan->{deleted} // [] }) {
        my $t = Time::Piece->strptime($d->{time}, '%Y-%m-%dT%H:%M:%SZ');
        $kdbx->deleted_objects->{ uuid_bytes($d->{uuid}) } = { uuid => uuid_bytes($d->{uuid}), deletion_time => $t };
    }
    $kdbx->randomize_seeds;
    $kdbx->dump_file($out, key(), allow_upgrade => 0);
}

sub view_entry {
    my ($e, $with_history) = @_;
    my (%strings, @protect, %attachments);
    for my $k (keys %{ $e->strings }) {
        $strings{$k} = $e->strings->{$k}{value} // '';
        push @protect, $k if $e->strings->{$k}{protect};
    }
    for my $k (keys %{ $e->binaries }) {
        $attachments{$k} = sha256_hex($e->binary_value($k) // '');
    }
    my %v = (uuid => uuid_text($e->uuid), strings => \%strings, protected => [sort @protect],
             attachments => \%attachments);
    $v{history} = [ map { { title => $_->title // '' } } @{ $e->history } ] if $with_history;
    return \%v;
}

sub view_group {
    my ($g) = @_;
    return { uuid => uuid_text($g->uuid), name => $g->name // '',
             entries => [ map { view_entry($_, 1) } @{ $g->entries } ],
             groups => [ map { view_group($_) } @{ $g->groups } ] };
}

sub view {
    my $kdbx = File::KDBX->load_file($positional[0], key());
    $kdbx->unlock;
    my @deleted = map { { uuid => uuid_text($_->{uuid}),
                          time => strftime('%Y-%m-%dT%H:%M:%SZ', gmtime($_->{deletion_time}->epoch)) } }
        values %{ $kdbx->deleted_objects };
    print JSON::PP->new->utf8->canonical->pretty->encode(
        { meta => { name => $kdbx->database_name // '' }, root => view_group($kdbx->root), deleted => \@deleted });
}

eval {
    if ($command eq 'make') { make() } elsif ($command eq 'view') { view() } else { die "unknown command $command\n" }
    1;
} or do {
    print STDERR "File::KDBX: $@";
    exit 1;
};
