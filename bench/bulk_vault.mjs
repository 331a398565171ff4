// Makes a KDBX 4 vault by kdbxweb whose bytes are mostly attachments or protected values of
// random content, for the peak-memory benchmark: AES-256, GZip, AES-KDF with 1,000 rounds.
//   node bench/bulk_vault.mjs attachments|protected MIB OUT.kdbx PASSWORD
// Each item is 256 KiB (attachments: random bytes; protected values: random Base64 text), in
// one group of entries, one item an entry.
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const peers = fileURLToPath(new URL('../tests/peers/', import.meta.url));
const kdbxweb = createRequire(peers)('kdbxweb');

const [kind, mib, out, password] = process.argv.slice(2);
const item = 256 * 1024;
const count = (Number(mib) * 1024 * 1024) / item;
if (!['attachments', 'protected'].includes(kind) || !Number.isInteger(count) || !out || password === undefined) {
    process.stderr.write('usage: bulk_vault.mjs attachments|protected MIB OUT.kdbx PASSWORD\n');
    process.exit(2);
}

const db = kdbxweb.Kdbx.create(new kdbxweb.Credentials(kdbxweb.ProtectedValue.fromString(password)), 'Bulk');
db.setVersion(4);
db.setKdf(kdbxweb.Consts.KdfId.Aes);
db.header.kdfParameters.set('R', kdbxweb.VarDictionary.ValueType.UInt64, kdbxweb.Int64.from(1000));
db.header.dataCipherUuid = new kdbxweb.KdbxUuid(kdbxweb.Consts.CipherId.Aes);
const group = db.createGroup(db.getDefaultGroup(), 'Bulk');
for (let i = 0; i < count; i++) {
    const entry = db.createEntry(group);
    entry.fields.set('Title', `Item ${i}`);
    entry.fields.set('Password', kdbxweb.ProtectedValue.fromString(`pw-${i}`));
    if (kind === 'attachments') {
        const bytes = randomBytes(item);
        entry.binaries.set(`item-${i}.bin`, await db.createBinary(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + item)));
    } else {
        entry.fields.set('Secret', kdbxweb.ProtectedValue.fromString(randomBytes((item / 4) * 3).toString('base64')));
    }
}
writeFileSync(out, Buffer.from(await db.save()));
