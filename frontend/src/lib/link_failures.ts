// The kinds of link failure the host sends beside a failure's sentence. The back end names the
// same kinds in src/download/failure_kinds.hpp; link_failures.test.ts keeps the two lists alike.
export const LINK_FAILURES = {
  // The site or the network could not be reached; the sentence says how.
  unreachable: "unreachable",
  // The downloader itself did not run.
  notStarted: "not_started",
  // The link can't be used as it is; the sentence says why.
  unusable: "unusable",
} as const;
