// Whether an offered release is newer than the running one. The backend only fetches and
// checks the update description; this comparison is the page's.

interface ParsedVersion {
  release: [bigint, bigint, bigint];
  prerelease: string;
}

// A release piece counts only when it is plain decimal digits; BigInt keeps long pieces exact.
function releaseNumber(piece: string | undefined): bigint {
  return piece !== undefined && /^[0-9]+$/.test(piece) ? BigInt(piece) : 0n;
}

function parseVersion(text: string): ParsedVersion {
  const bare = text.startsWith("v") ? text.slice(1) : text;
  // A second hyphen and everything after it play no part: 1.0.0-rc-2 is pre-release "rc".
  const [release = "", prerelease = ""] = bare.split("-");
  const pieces = release.split(".");
  return {
    release: [releaseNumber(pieces[0]), releaseNumber(pieces[1]), releaseNumber(pieces[2])],
    prerelease,
  };
}

// True exactly when `remote` is newer than `local`: the first three release numbers decide;
// when they are equal a release beats a pre-release, and two pre-release parts are compared
// as text in which runs of digits compare by value (rc.16 after rc.9).
export function isNewerVersion(remote: string, local: string): boolean {
  const a = parseVersion(remote);
  const b = parseVersion(local);
  for (let i = 0; i < 3; i++) {
    if (a.release[i] !== b.release[i]) return a.release[i] > b.release[i];
  }
  if (a.prerelease === "" && b.prerelease !== "") return true;
  if (a.prerelease !== "" && b.prerelease === "") return false;
  return a.prerelease.localeCompare(b.prerelease, undefined, { numeric: true }) > 0;
}
