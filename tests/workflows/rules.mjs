// The project's own rules for its workflows, beyond what actionlint knows:
// what a workflow must do to publish only what it built and checked, and to
// keep its keys and its supply chain in hand. Each rule gives findings as
// { offset, message, rule }; offset is into the workflow's text.
import { isMap, isSeq, LineCounter, parseDocument } from "yaml";

function jobsOf(doc) {
  const jobs = doc.get("jobs");
  return isMap(jobs) ? jobs.items.map((pair) => ({ name: String(pair.key.value), job: pair.value, key: pair.key })) : [];
}

function stepsOf(job) {
  const steps = job.get?.("steps");
  return isSeq(steps) ? steps.items.filter(isMap) : [];
}

const text = (node, key) => {
  const value = node.get?.(key);
  return value === undefined || value === null ? "" : String(value);
};
const at = (node) => node?.range?.[0] ?? 0;
const uses = (step) => text(step, "uses");
const needsOf = (job) => {
  const needs = job.get?.("needs");
  if (isSeq(needs)) return needs.items.map((item) => String(item.value));
  return needs ? [String(needs)] : [];
};
const artifactsOf = (job, action) =>
  stepsOf(job)
    .filter((step) => uses(step).startsWith(`actions/${action}-artifact@`))
    .map((step) => text(step.get("with"), "name"));

// Every action runs the code its pin names, never what a tag points at later.
function pinned(source) {
  const found = [];
  const pattern = /^(\s*-?\s*uses:\s*)(\S+)(.*)$/gm;
  for (const match of source.matchAll(pattern)) {
    const [, lead, action, rest] = match;
    if (action.startsWith("./") || action.startsWith("docker://")) continue;
    if (!/@[0-9a-f]{40}$/.test(action)) {
      found.push({ offset: match.index + lead.length, rule: "pinned", message: `${action} is not pinned to a commit` });
    } else if (!/#\s*v\d/.test(rest)) {
      found.push({ offset: match.index + lead.length, rule: "pinned", message: `${action} does not say which version its commit is` });
    }
  }
  return found;
}

function triggers(doc) {
  const found = [];
  const on = doc.get("on");
  if (!isMap(on) || !on.has("workflow_dispatch")) {
    found.push({ offset: at(doc.contents), rule: "triggers", message: "the workflow cannot be started by hand (workflow_dispatch)" });
  }
  if (!isMap(doc.get("concurrency")) || !doc.getIn(["concurrency", "group"])) {
    found.push({ offset: at(doc.contents), rule: "triggers", message: "the workflow has no concurrency group" });
  }
  // A push to any branch and that branch's pull request would run it twice.
  if (isMap(on) && on.has("pull_request")) {
    const branches = on.getIn(["push", "branches"]);
    const all = !isSeq(branches) || branches.items.some((item) => /\*\*/.test(String(item.value)));
    if (on.has("push") && all) {
      found.push({ offset: at(on.get("push", true) ?? doc.contents), rule: "triggers-twice", message: "push on every branch and pull_request run the workflow twice for each branch of the repository" });
    }
  }
  // A newer push to main must not throw away the run that fills the caches.
  const cancel = String(doc.getIn(["concurrency", "cancel-in-progress"]) ?? "");
  if (cancel !== "false" && cancel !== "" && !cancel.includes("refs/heads/main")) {
    found.push({ offset: at(doc.get("concurrency", true) ?? doc.contents), rule: "cancel-main", message: "cancel-in-progress cancels main's runs too, and their caches with them" });
  }
  return found;
}

// The publishing job ships what the jobs it needs made and tried, and waits
// for nothing else.
function release(doc) {
  const found = [];
  const jobs = jobsOf(doc);
  const byName = new Map(jobs.map((entry) => [entry.name, entry.job]));
  const publishers = jobs.filter(({ job }) => stepsOf(job).some((step) => uses(step).startsWith("softprops/action-gh-release@")));
  for (const { name, job, key } of publishers) {
    const needs = needsOf(job);
    const shipped = artifactsOf(job, "download");
    const makers = needs.filter((need) => artifactsOf(byName.get(need) ?? {}, "upload").some((a) => shipped.includes(a)));
    for (const artifact of shipped) {
      if (!makers.some((maker) => artifactsOf(byName.get(maker), "upload").includes(artifact))) {
        found.push({ offset: at(key), rule: "release-needs", message: `${name} ships the artifact ${artifact}, which no job it needs makes` });
      }
    }
    const tries = needs.filter((need) => artifactsOf(byName.get(need) ?? {}, "download").some((a) => shipped.includes(a)));
    for (const need of needs) {
      if (!makers.includes(need) && !tries.includes(need)) {
        found.push({ offset: at(job.get("needs", true)), rule: "release-needs", message: `${name} waits for ${need}, which neither makes nor tries what it ships` });
      }
    }
    const runsOn = (need) => text(byName.get(need), "runs-on");
    const image = (need) => String(byName.get(need)?.getIn?.(["container", "image"]) ?? "");
    if (!tries.some((need) => runsOn(need).startsWith("windows-"))) {
      found.push({ offset: at(key), rule: "release-tried", message: `${name} ships Windows files that no job it needs installs and starts on Windows` });
    }
    if (!tries.some((need) => image(need) === "debian:12")) {
      found.push({ offset: at(key), rule: "release-tried", message: `${name} ships a DEB that no job it needs installs in a clean Debian 12` });
    }

    const steps = stepsOf(job);
    if (!steps.some((step) => uses(step).startsWith("actions/attest-build-provenance@"))) {
      found.push({ offset: at(key), rule: "release-evidence", message: `${name} attests no build provenance` });
    }
    if (!steps.some((step) => uses(step).startsWith("anchore/sbom-action@"))) {
      found.push({ offset: at(key), rule: "release-evidence", message: `${name} ships no SBOM` });
    }
    if (!steps.some((step) => /cosign sign-blob\b.*\bSHA256SUMS\b/.test(text(step, "run")))) {
      found.push({ offset: at(key), rule: "release-evidence", message: `${name} does not sign SHA256SUMS` });
    }
    for (const permission of ["id-token", "attestations"]) {
      if (String(job.getIn(["permissions", permission])) !== "write") {
        found.push({ offset: at(job.get("permissions", true) ?? key), rule: "release-evidence", message: `${name} lacks the permission ${permission}: write, which signing and attesting take` });
      }
    }
  }
  return found;
}

// The caches are keyed by what they are built from, which scripts/windows
// knows (Debian's package versions), not by the scripts' own text.
function cacheKeys(doc) {
  const found = [];
  for (const { job } of jobsOf(doc)) {
    for (const step of stepsOf(job).filter((s) => /^actions\/cache(\/(restore|save))?@/.test(uses(s)))) {
      const key = text(step.get("with"), "key");
      if (key.includes("hashFiles(") || !/steps\.[\w-]+\.outputs\./.test(key)) {
        found.push({ offset: at(step.getIn(["with", "key"], true)), rule: "cache-key", message: `the cache key ${key} is not what scripts/windows names the build` });
      }
    }
  }
  return found;
}

// Secrets reach only the steps that need them, never the build's, and a
// decoded key leaves the runner whatever the job's outcome.
function signing(doc) {
  const found = [];
  for (const { job } of jobsOf(doc)) {
    const steps = stepsOf(job);
    steps.forEach((step, index) => {
      const run = text(step, "run");
      const env = step.get("env");
      const secretsInEnv = isMap(env) && env.items.some((pair) => /\bsecrets\./.test(String(pair.value?.value ?? "")));
      if (/\bscripts\//.test(run) && (secretsInEnv || /\bsecrets\./.test(run))) {
        found.push({ offset: at(step), rule: "secrets", message: `a step that runs the build (${run.split("\n")[0]}) has secrets in its environment` });
      }
      if (/\bbase64 -d\b/.test(run)) {
        const removed = steps.slice(index + 1).some((later) => /^always\(\)/.test(text(later, "if")) && /\brm\b/.test(text(later, "run")));
        if (!removed) {
          found.push({ offset: at(step), rule: "secrets", message: "a decoded key is not removed by a later step that always runs" });
        }
      }
      if (/^\s*scripts\/release\b/m.test(run) && !(isMap(env) && env.has("PLUMBRIGHT_SIGN_TIMESTAMP"))) {
        found.push({ offset: at(step), rule: "timestamp", message: "scripts/release is not given a time-stamp server (PLUMBRIGHT_SIGN_TIMESTAMP), so the signatures die with the certificate" });
      }
    });
  }
  return found;
}

// Where the jobs run: what each runner has and lacks.
function runners(doc) {
  const found = [];
  const qt = String(doc.getIn(["env", "QT_VERSION"]) ?? "");
  const [major, minor, patch] = qt.split(".").map(Number);
  const agl = major === 6 && (minor < 5 || (minor === 5 && patch < 4) || (minor === 6 && patch < 1));
  for (const { name, job, key } of jobsOf(doc)) {
    const runsOn = text(job, "runs-on");
    const steps = stepsOf(job);
    const runs = steps.map((step) => text(step, "run"));
    if (runsOn.startsWith("windows-")) {
      const tests = runs.findIndex((run) => /\bctest\b/.test(run));
      const qtInstalled = runs.some((run) => /\baqt install-qt\b/.test(run));
      if (qtInstalled && tests >= 0 && !runs.slice(0, tests).some((run) => /GITHUB_PATH/.test(run) && /\bbin\b/.test(run))) {
        found.push({ offset: at(steps[tests]), rule: "windows-qt-path", message: `${name} runs tests without Qt's bin on PATH (0xc0000135)` });
      }
      steps.forEach((step, index) => {
        if (/\bcpack\b[^\n]*\bNSIS\b/.test(runs[index])) {
          found.push({ offset: at(step), rule: "windows-nsis", message: `${name} makes an installer with Chocolatey's NSIS, which has no amd64-unicode stubs` });
        }
      });
    }
    if (runsOn.startsWith("macos-") && runs.some((run) => /\baqt install-qt\b/.test(run)) && agl) {
      found.push({ offset: at(key), rule: "macos-qt", message: `${name} builds with Qt ${qt}, which links AGL, a framework current Xcode lacks` });
    }
    // actions/cache packs with zstd where it finds it, gzip otherwise.
    const cache = steps.findIndex((step) => /^actions\/cache(\/restore)?@/.test(uses(step)));
    if (job.get?.("container") && cache >= 0 && !runs.slice(0, cache).some((run) => /apt-get install[^\n]*\bzstd\b/.test(run))) {
      found.push({ offset: at(steps[cache]), rule: "cache-zstd", message: `${name} caches from a container without zstd` });
    }
    // The combined action saves only when every step passed.
    for (const step of steps) {
      if (uses(step).startsWith("actions/cache@")) {
        found.push({ offset: at(step), rule: "cache-save", message: "actions/cache saves nothing when a later step fails: restore, then save in a step that always runs" });
      }
      if (uses(step).startsWith("actions/cache/save@") && !/^always\(\)/.test(text(step, "if"))) {
        found.push({ offset: at(step), rule: "cache-save", message: "the cache is saved only when every step before passed" });
      }
    }
  }
  return found;
}

// What a release takes: the tag's version, a maintainer, a real bundle, and
// never a published release made a draft again.
function releaseRules(doc) {
  const found = [];
  for (const { name, job, key } of jobsOf(doc)) {
    const steps = stepsOf(job);
    steps.forEach((step, index) => {
      const run = text(step, "run");
      const env = step.get("env");
      if (/^\s*scripts\/release\b/m.test(run)) {
        if (!(isMap(env) && /github\.ref_name/.test(String(env.get("PLUMBRIGHT_RELEASE_TAG") ?? "")))) {
          found.push({ offset: at(step), rule: "release-tag", message: "scripts/release is not given the tag (PLUMBRIGHT_RELEASE_TAG), so a tag of another version publishes this one" });
        }
        if (!(isMap(env) && env.has("PLUMBRIGHT_MAINTAINER"))) {
          found.push({ offset: at(step), rule: "release-maintainer", message: "scripts/release is not given the DEB's maintainer (PLUMBRIGHT_MAINTAINER)" });
        }
      }
      if (/cosign sign-blob\b/.test(run) && !/--new-bundle-format\b/.test(run)) {
        found.push({ offset: at(step), rule: "cosign-bundle", message: "cosign sign-blob without --new-bundle-format writes no Sigstore bundle" });
      }
      if (uses(step).startsWith("softprops/action-gh-release@")) {
        const guarded = steps.slice(0, index).some((earlier) => /\bgh release view\b/.test(text(earlier, "run")) && /isDraft/.test(text(earlier, "run")));
        if (!guarded) {
          found.push({ offset: at(step), rule: "release-published", message: `${name} would turn a published release of the tag back into a draft` });
        }
      }
    });
  }
  return found;
}

// hdiutil fails now and then with "Resource busy": a DMG is made in a loop
// that tries again.
function dmg(doc) {
  const found = [];
  for (const { job } of jobsOf(doc)) {
    for (const step of stepsOf(job)) {
      const run = text(step, "run");
      const where = run.indexOf("cpack -G DragNDrop");
      if (where >= 0 && !/\b(for|until|while)\b/.test(run.slice(0, where))) {
        found.push({ offset: at(step), rule: "dmg-retry", message: "the DMG is made once, with no second try for hdiutil's 'Resource busy'" });
      }
    }
  }
  return found;
}

export function checkRules(source) {
  const lineCounter = new LineCounter();
  const doc = parseDocument(source, { lineCounter });
  if (doc.errors.length > 0) return [];
  const findings = [...pinned(source), ...triggers(doc), ...release(doc), ...cacheKeys(doc), ...signing(doc), ...dmg(doc),
    ...runners(doc), ...releaseRules(doc)];
  return findings.map(({ offset, message, rule }) => ({ ...lineCounter.linePos(offset), message, rule }));
}
