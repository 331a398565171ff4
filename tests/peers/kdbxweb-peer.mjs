// The kdbxweb peer: makes a vault from the content JSON, or prints its own view of a vault.
//   node kdbxweb-peer.mjs make PLAN.json OUT.kdbx --version 3|4 --cipher aes|chacha20
//        --kdf aeskdf|argon2d|argon2id [--password P] [--keyfile K]
//   node kdbxweb-peer.mjs view FILE [--password P] [--keyfile K]
import { readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { argon2d, argon2id } from 'hash-wasm';

const kdbxweb = createRequire(import.meta.url)('kdbxweb');

kdbxweb.CryptoEngine.setArgon2Impl(async (password, salt, memory, iterations, length, parallelism, type, version) => {
    const fn = type === kdbxweb.CryptoEngine.Argon2TypeArgon2id ? argon2id : argon2d;
    if (version !== 0x13) throw new Error(`Argon2 version ${version} is not supported here`);
    const hash = await fn({
        password: new Uint8Array(password), salt: new Uint8Array(salt), memorySize: memory,
        iterations, hashLength: length, parallelism, outputType: 'binary',
    });
    return hash.buffer.slice(hash.byteOffset, hash.byteOffset + hash.byteLength);
});

const [command, ...rest] = process.argv.slice(2);
const positional = [];
const opts = {};
for (let i = 0; i < rest.length; i++) {
    if (rest[i].startsWith('--')) opts[rest[i].slice(2)] = rest[++i];
    else positional.push(rest[i]);
}

const toArrayBuffer = (buf) => buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength);

function credentials() {
    const password = opts.password !== undefined ? kdbxweb.ProtectedValue.fromString(opts.password) : null;
    const keyFile = opts.keyfile !== undefined ? toArrayBuffer(readFileSync(opts.keyfile)) : null;
    return new kdbxweb.Credentials(password, keyFile);
}

const uuidBytes = (text) => Buffer.from(text.replace(/-/g, ''), 'hex');
const uuidText = (u) => {
    const h = Buffer.from(u.id, 'base64').toString('hex');
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
};
const attachmentBytes = (a) => (a.text !== undefined ? Buffer.from(a.text, 'utf8') : Buffer.from(a.base64, 'base64'));

async function fillEntry(db, entry, plan) {
    for (const [key, value] of Object.entries(plan.strings ?? {})) {
        const protect = (plan.protected ?? []).includes(key);
        entry.fields.set(key, protect ? kdbxweb.ProtectedValue.fromString(value) : value);
    }
    for (const key of [...entry.fields.keys()]) {
        if (!(key in (plan.strings ?? {}))) entry.fields.delete(key);
    }
    entry.binaries.clear();
    for (const [name, a] of Object.entries(plan.attachments ?? {})) {
        entry.binaries.set(name, await db.createBinary(toArrayBuffer(attachmentBytes(a))));
    }
}

async function makeGroup(db, group, plan) {
    for (const e of plan.entries ?? []) {
        const entry = db.createEntry(group);
        if (e.uuid) entry.uuid = new kdbxweb.KdbxUuid(toArrayBuffer(uuidBytes(e.uuid)));
        // History versions first, oldest first, then the current state.
        for (const old of e.history ?? []) {
            await fillEntry(db, entry, old);
            entry.pushHistory();
        }
        await fillEntry(db, entry, e);
    }
    for (const g of plan.groups ?? []) {
        const child = db.createGroup(group, g.name);
        if (g.uuid) child.uuid = new kdbxweb.KdbxUuid(toArrayBuffer(uuidBytes(g.uuid)));
        await makeGroup(db, child, g);
    }
}

async function make() {
    const [planPath, out] = positional;
    const plan = JSON.parse(readFileSync(planPath, 'utf8'));
    const db = kdbxweb.Kdbx.create(credentials(), plan.name);
    // Only the content asked for: no recycle bin group.
    const root = db.getDefaultGroup();
    root.groups = root.groups.filter((g) => !g.uuid.equals(db.meta.recycleBinUuid));
    db.meta.recycleBinEnabled = false;
    db.meta.recycleBinUuid = new kdbxweb.KdbxUuid();
    db.setVersion(Number(opts.version ?? 4));
    const kdfs = { aeskdf: kdbxweb.Consts.KdfId.Aes, argon2d: kdbxweb.Consts.KdfId.Argon2d, argon2id: kdbxweb.Consts.KdfId.Argon2id };
    if (db.header.versionMajor === 4) {
        db.setKdf(kdfs[opts.kdf ?? 'argon2id']);
        const p = db.header.kdfParameters;
        if (opts.kdf === 'aeskdf') {
            p.set('R', kdbxweb.VarDictionary.ValueType.UInt64, kdbxweb.Int64.from(1000));
        } else {
            p.set('M', kdbxweb.VarDictionary.ValueType.UInt64, kdbxweb.Int64.from(1024 * 1024));
            p.set('I', kdbxweb.VarDictionary.ValueType.UInt64, kdbxweb.Int64.from(2));
            p.set('P', kdbxweb.VarDictionary.ValueType.UInt32, 1);
        }
    } else {
        db.header.keyEncryptionRounds = 1000;
    }
    const ciphers = { aes: kdbxweb.Consts.CipherId.Aes, chacha20: kdbxweb.Consts.CipherId.ChaCha20 };
    db.header.dataCipherUuid = new kdbxweb.KdbxUuid(ciphers[opts.cipher ?? 'aes']);
    root.name = plan.root.name;
    if (plan.root.uuid) root.uuid = new kdbxweb.KdbxUuid(toArrayBuffer(uuidBytes(plan.root.uuid)));
    await makeGroup(db, root, plan.root);
    for (const d of plan.deleted ?? []) {
        const o = new kdbxweb.KdbxDeletedObject();
        o.uuid = new kdbxweb.KdbxUuid(toArrayBuffer(uuidBytes(d.uuid)));
        o.deletionTime = new Date(d.time);
        db.deletedObjects.push(o);
    }
    writeFileSync(out, Buffer.from(await db.save()));
}

function binaryBytes(b) {
    const value = b && b.value !== undefined && !(b instanceof ArrayBuffer) && !(b instanceof kdbxweb.ProtectedValue) ? b.value : b;
    if (value instanceof kdbxweb.ProtectedValue) return Buffer.from(value.getBinary());
    return Buffer.from(new Uint8Array(value));
}

function viewEntry(db, e, withHistory) {
    const strings = {};
    const protect = [];
    for (const [k, v] of e.fields) {
        if (v instanceof kdbxweb.ProtectedValue) {
            strings[k] = v.getText();
            protect.push(k);
        } else {
            strings[k] = v ?? '';
        }
    }
    const attachments = {};
    for (const [name, b] of e.binaries) attachments[name] = createHash('sha256').update(binaryBytes(b)).digest('hex');
    const v = { uuid: uuidText(e.uuid), strings, protected: protect.sort(), attachments };
    if (withHistory) v.history = e.history.map((h) => ({ title: String(h.fields.get('Title') instanceof kdbxweb.ProtectedValue ? h.fields.get('Title').getText() : h.fields.get('Title') ?? '') }));
    return v;
}

function viewGroup(db, g) {
    return { uuid: uuidText(g.uuid), name: g.name ?? '', entries: g.entries.map((e) => viewEntry(db, e, true)), groups: g.groups.map((c) => viewGroup(db, c)) };
}

async function view() {
    const db = await kdbxweb.Kdbx.load(toArrayBuffer(readFileSync(positional[0])), credentials());
    const deleted = db.deletedObjects.map((d) => ({ uuid: uuidText(d.uuid), time: d.deletionTime.toISOString().replace(/\.\d{3}Z$/, 'Z') }));
    const out = { meta: { name: db.meta.name ?? '' }, root: viewGroup(db, db.groups[0]), deleted };
    process.stdout.write(JSON.stringify(out, null, 2) + '\n');
}

try {
    if (command === 'make') await make();
    else if (command === 'view') await view();
    else throw new Error(`unknown command ${command}`);
} catch (e) {
    process.stderr.write(`kdbxweb: ${e && (e.code ? `${e.code} ${e.message}` : e.stack || e)}\n`);
    process.exit(1);
}
