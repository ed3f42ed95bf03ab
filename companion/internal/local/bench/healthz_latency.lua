-- wrk report: latency percentiles of the run in milliseconds.
done = function(summary, latency, requests)
  local secs = summary.duration / 1e6
  io.write(string.format("requests     %d in %.1f s (%.0f/s), errors %d\n", summary.requests, secs,
    summary.requests / secs, summary.errors.connect + summary.errors.read + summary.errors.write +
    summary.errors.status + summary.errors.timeout))
  for _, p in ipairs({50, 90, 99, 99.9}) do
    io.write(string.format("p%-5s       %.3f ms\n", tostring(p), latency:percentile(p) / 1000))
  end
  io.write(string.format("max          %.3f ms\n", latency.max / 1000))
end
