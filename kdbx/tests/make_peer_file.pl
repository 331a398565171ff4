#!/usr/bin/perl
# Writes a small KDBX file with File::KDBX for the framing tests:
#   make_peer_file.pl PATH VERSION(3|4) CIPHER(aes|twofish|chacha) KDF(aes|argon2d|argon2id) PASSWORD
use strict;
use warnings;
use File::KDBX;
use File::KDBX::Constants qw(:cipher :kdf :version);

my ($path, $version, $cipher, $kdf, $password) = @ARGV;
my $db = File::KDBX->new;
$db->version($version eq '4' ? KDBX_VERSION_4_0 : KDBX_VERSION_3_1);
$db->cipher_id($cipher eq 'twofish' ? CIPHER_UUID_TWOFISH : $cipher eq 'chacha' ? CIPHER_UUID_CHACHA20 : CIPHER_UUID_AES256);
if ($kdf ne 'aes') {
    $db->kdf_parameters({'$UUID' => ($kdf eq 'argon2d' ? KDF_UUID_ARGON2D : KDF_UUID_ARGON2ID),
                         I => 2, M => 1 << 20, P => 2, V => 0x13, S => "\x07" x 32});
}
$db->add_entry(title => 'PeerEntry', password => 's3cret!');
$db->dump_file($path, $password);
