// The independent client of the cloud tests: the vendor's Node library for Firestore, against
// the local peer. Usage: node node_client.js set PATH JSON | get PATH | count COLLECTION |
// fill COLLECTION N   (environment: NODE_MODULES, FIRESTORE_EMULATOR_HOST, PROJECT)
const {Firestore, FieldValue, Timestamp} = require(process.env.NODE_MODULES + '/@google-cloud/firestore');
const db = new Firestore({projectId: process.env.PROJECT});

function plain(v) {
  if (v instanceof Timestamp) return {$timestamp: v.toDate().toISOString()};
  if (Array.isArray(v)) return v.map(plain);
  if (v && typeof v === 'object') {
    const o = {};
    for (const k of Object.keys(v).sort()) o[k] = plain(v[k]);
    return o;
  }
  return v;
}

function withSentinels(v) {
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    if (v.$serverTimestamp === true) return FieldValue.serverTimestamp();
    const o = {};
    for (const k of Object.keys(v)) o[k] = withSentinels(v[k]);
    return o;
  }
  return v;
}

async function main() {
  const [cmd, a, b] = process.argv.slice(2);
  if (cmd === 'set') {
    await db.doc(a).set(withSentinels(JSON.parse(b)));
  } else if (cmd === 'get') {
    const snap = await db.doc(a).get();
    process.stdout.write(JSON.stringify(snap.exists ? plain(snap.data()) : null));
  } else if (cmd === 'count') {
    const snap = await db.collection(a).get();
    process.stdout.write(String(snap.size));
  } else if (cmd === 'fill') {
    // N job documents shaped as the application writes them.
    const n = Number(b);
    for (let start = 0; start < n; start += 400) {
      const batch = db.batch();
      for (let i = start; i < Math.min(n, start + 400); i++) {
        const id = 'bench' + String(i).padStart(6, '0');
        const job = {id, created: '2026-01-01T08:00:00.000000', stage: 'writeup',
                     customer: 'Customer ' + i, notes: 'x'.repeat(1200)};
        batch.set(db.doc(a + '/' + id), {json: JSON.stringify(job), stage: 'writeup', by: 'bench',
                                         updated: FieldValue.serverTimestamp()});
      }
      await batch.commit();
    }
  } else if (cmd === 'read') {
    // Timed read of a whole collection: prints the milliseconds and the count.
    const t0 = process.hrtime.bigint();
    const snap = await db.collection(a).get();
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    process.stdout.write(JSON.stringify({ms, count: snap.size}));
  } else {
    throw new Error('unknown command ' + cmd);
  }
  await db.terminate();
}

main().catch((e) => { console.error(e.message); process.exit(1); });
