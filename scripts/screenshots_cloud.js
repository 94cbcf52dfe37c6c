// Fills the local Firestore peer for the cloud pictures of scripts/screenshots.py: clears what an
// earlier run left, then writes the given documents. Usage: node screenshots_cloud.js PLAN.json
// where the plan is {"docs": {"path/of/doc": {...fields}}}; a field {"$serverTimestamp": true}
// becomes the server's time. Environment: NODE_MODULES, FIRESTORE_EMULATOR_HOST, PROJECT.
const fs = require('fs');
const {Firestore, FieldValue} = require(process.env.NODE_MODULES + '/@google-cloud/firestore');
const db = new Firestore({projectId: process.env.PROJECT});

function withSentinels(v) {
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    if (v.$serverTimestamp === true) return FieldValue.serverTimestamp();
    const o = {};
    for (const k of Object.keys(v)) o[k] = withSentinels(v[k]);
    return o;
  }
  return v;
}

async function clear(path) {
  const snap = await db.collection(path).get();
  for (const doc of snap.docs) {
    if (path === 'shops') await clear('shops/' + doc.id + '/tickets');
    await doc.ref.delete();
  }
}

async function main() {
  const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  for (const c of ['shops', 'users', 'invites', 'admins']) await clear(c);
  const paths = Object.keys(plan.docs);
  for (let start = 0; start < paths.length; start += 400) {
    const batch = db.batch();
    for (const p of paths.slice(start, start + 400)) batch.set(db.doc(p), withSentinels(plan.docs[p]));
    await batch.commit();
  }
  await db.terminate();
}

main().catch((e) => { console.error(e.message); process.exit(1); });
