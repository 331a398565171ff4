"""The peer suite's own helpers (tests/peers/run and its content.py), for the frozen files'
scripts of this folder."""
import importlib.machinery
import importlib.util
from pathlib import Path

PEERS = Path(__file__).resolve().parent.parent / "peers"
_loader = importlib.machinery.SourceFileLoader("peers_run", str(PEERS / "run"))
run = importlib.util.module_from_spec(importlib.util.spec_from_loader("peers_run", _loader))
_loader.exec_module(run)
content = run.content
