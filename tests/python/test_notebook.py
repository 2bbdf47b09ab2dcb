"""The example notebook of docs/, run headless in a kernel of this interpreter and exported to
HTML, as a user's Jupyter and nbconvert would."""

import json
import sys
from pathlib import Path

import pytest

NOTEBOOK = Path(__file__).resolve().parents[2] / "docs" / "rna_fold.ipynb"


def test_the_example_notebook_runs_and_exports_to_html(tmp_path, monkeypatch):
    try:
        import nbclient
        import nbconvert
        import nbformat
    except ImportError:
        pytest.skip("Debian's python3-nbclient or python3-nbconvert is not installed")
    try:
        import ipykernel  # noqa: F401
    except ImportError:
        pytest.skip("Debian's python3-ipykernel is not installed")
    # Jupyter's files of the run in the test's folder, and a kernel of this very interpreter,
    # which finds the package under test.
    for variable, folder in (("JUPYTER_RUNTIME_DIR", "runtime"), ("JUPYTER_DATA_DIR", "data"),
                             ("JUPYTER_CONFIG_DIR", "config"), ("IPYTHONDIR", "ipython"),
                             ("HOME", "home")):
        (tmp_path / folder).mkdir()
        monkeypatch.setenv(variable, str(tmp_path / folder))
    monkeypatch.setenv("JUPYTER_PLATFORM_DIRS", "1")
    kernel = tmp_path / "data" / "kernels" / "rna_fold_test"
    kernel.mkdir(parents=True)
    (kernel / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": "rna_fold test", "language": "python"}))

    notebook = nbformat.read(NOTEBOOK, as_version=4)
    assert all(not cell.get("outputs") for cell in notebook.cells if cell.cell_type == "code"), \
        "the notebook is kept without outputs"
    client = nbclient.NotebookClient(notebook, kernel_name="rna_fold_test", timeout=120,
                                     resources={"metadata": {"path": str(NOTEBOOK.parent)}})
    client.execute()
    outputs = [output for cell in notebook.cells if cell.cell_type == "code"
               for output in cell.outputs]
    assert not [output for output in outputs if output.output_type == "error"]
    pictures = [output.data["image/svg+xml"] for output in outputs
                if "image/svg+xml" in output.get("data", {})]
    # The fold itself and the radial drawing, neither with an XML declaration.
    assert len(pictures) == 2 and all(picture.startswith("<svg") for picture in pictures)
    html, _ = nbconvert.HTMLExporter().from_notebook_node(notebook)
    assert html.count("<svg") >= 2 and "trna_CP001399_1388329" in html
