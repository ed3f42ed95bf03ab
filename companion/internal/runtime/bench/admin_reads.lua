-- wrk script of admin_reads_bench: the request comes from the environment
-- (VC_METHOD, VC_BODY, VC_HEADERS as "Name: value" lines); the report is one
-- line the bench reads.
wrk.method = os.getenv("VC_METHOD") or "GET"
local body = os.getenv("VC_BODY") or ""
if body ~= "" then wrk.body = body end
for line in string.gmatch(os.getenv("VC_HEADERS") or "", "[^\n]+") do
  local name, value = string.match(line, "^([^:]+):%s*(.*)$")
  if name then wrk.headers[name] = value end
end

done = function(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write +
    summary.errors.status + summary.errors.timeout
  io.write(string.format("result %d %d %.0f %.3f %.3f\n", summary.requests, errors,
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
