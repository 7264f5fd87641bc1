import { describe, expect, it } from "vitest";
import { isNewerVersion } from "../version";

describe("isNewerVersion", () => {
  it.each([
    // Offers against the running 1.0.0-rc.15.
    ["1.0.0", "1.0.0-rc.15", true],
    ["1.0.0-rc.16", "1.0.0-rc.15", true],
    ["v1.0.0-rc.16", "1.0.0-rc.15", true],
    ["1.0.0-rc.9", "1.0.0-rc.15", false],
    ["1.0.0-rc.15", "1.0.0-rc.15", false],
    ["0.9.9", "1.0.0-rc.15", false],
    // Missing and extra release pieces against 1.0.0.
    ["1.0", "1.0.0", false],
    ["1.0.0.7", "1.0.0", false],
    ["2", "1.9.9", true],
    // Release numbers compare by value at the first difference, not as text or by length.
    ["1.0.10", "1.0.9", true],
    ["1.10.0", "1.9.99", true],
    ["1.2.0", "1.10.0", false],
    ["0.10.0", "1.0.0", false],
    ["1.0.0", "1.0.0", false],
    ["1.0.012", "1.0.11", true],
    ["1.0.99999999999999999999", "1.0.99999999999999999998", true],
    // A release piece that is not plain digits counts as 0.
    ["1.x.5", "1.0.4", true],
    ["1.0.5a", "1.0.1", false],
    ["1.0. 5", "1.0.1", false],
    ["", "0.0.1", false],
    ["0.0.1", "", true],
    // Only one lower-case v goes.
    ["V2.0.0", "1.0.0", false],
    ["vv2.0.0", "1.0.0", false],
    ["v1.0.1", "v1.0.0", true],
    // A release beats any of its pre-releases, never the other way round.
    ["1.0.0-rc.15", "1.0.0", false],
    ["1.0.0", "1.0.0-alpha", true],
    // An empty pre-release part after the hyphen is no pre-release.
    ["1.0.0-", "1.0.0-rc.1", true],
    ["1.0.0-", "1.0.0", false],
    // Pre-release parts: digit runs by value, a second hyphen cuts the part.
    ["1.0.0-rc.10", "1.0.0-rc.9", true],
    ["1.0.0-beta", "1.0.0-alpha", true],
    ["1.0.0-alpha.2", "1.0.0-beta.1", false],
    ["1.0.0-rc-2", "1.0.0-rc", false],
    ["1.0.0-rc.2-x", "1.0.0-rc.1-y", true],
  ])("%j against %j is %s", (remote, local, newer) => {
    expect(isNewerVersion(remote, local)).toBe(newer);
  });
});
