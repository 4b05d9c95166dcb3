"""What bench/watch-cost and bench/watch-scale share: the simulated marketplaces with Mobile result pages padded as
real ones are, the saved queries that watch them, and the CPU of a running process."""

import os
import re
import subprocess
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(ROOT, "src", "store", "schema.sql")
MOBILE_QUERY = "/fahrzeuge/searchresults.html?sortOption.sortBy=creationTime&sortOption.sortOrder=DESCENDING"
QUERIES = 200
LISTINGS = 20
PAGE_BYTES = 240_000


class Simulator:
    """pemvaro-marketsim on a free port, its Mobile result pages padded to about `page_bytes`."""

    def __init__(self, bin_folder, page_bytes):
        self.bin_folder = bin_folder
        self.start(0)
        try:
            padding = max(0, page_bytes - len(self.page(0)))
        finally:
            self.close()
        self.start(padding)

    def start(self, padding):
        self.process = subprocess.Popen(
            [os.path.join(self.bin_folder, "pemvaro-marketsim"), "--port", "0", "--listings", str(LISTINGS),
             "--page-size", str(LISTINGS), "--padding", str(padding)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        self.port = int(line.split("127.0.0.1:")[1].split()[0])

    def address(self, number):
        """The address of saved query `number`: the same result page, told apart by a parameter it ignores."""
        return f"http://127.0.0.1:{self.port}{MOBILE_QUERY}&q={number}"

    def page(self, number):
        with urllib.request.urlopen(self.address(number), timeout=10) as answer:
            return answer.read()

    def control(self, target):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}{target}", timeout=10) as answer:
            return answer.read().decode()

    def result_page_requests(self):
        """The query number of every result-page request since the last reset, in order."""
        return [int(found.group(1)) for found in
                re.finditer(r"^GET /fahrzeuge/searchresults\.html\?.*[?&]q=(\d+)", self.control("/control/log"),
                            re.MULTILINE)]

    def close(self):
        self.process.kill()
        self.process.wait()


def saved_queries(sim):
    """Rows for QUERIES: one Mobile query for each address."""
    return ((sim.address(number), f"query {number}") for number in range(QUERIES))


SAVE_QUERY = "insert into QUERIES (BOERSE, URL, EMAILNOTIF, BESCHREIBUNG, ACTIVE) values ('Mobile', ?, '', ?, 1)"


def process_cpu(pid):
    """User and system seconds of a running process so far, all its threads."""
    with open(f"/proc/{pid}/stat") as stat:
        # The command name may hold blanks; the fields after it are plain.
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
