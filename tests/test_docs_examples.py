"""The documentation's example reader finds every example, so that none is
left out of the run unnoticed."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from docs_examples import fenced_blocks, missing_programs  # noqa: E402

DOCUMENT = """# A guide

```sh
melody a.txt a.wav
```

- A list item with an example:

  ```python
  import melody
  if True:
      print(melody)
  ```

````text
```sh not-in-ci: needs a Slurm cluster
sbatch job.sh
```
````

~~~sh not-in-ci: needs two machines reachable by ssh
parallel --sshlogin a,b true
~~~

```json
{"status": "written"}
```
"""


class FencedBlocks(unittest.TestCase):
    def test_every_block_with_its_language_its_fence_line_and_its_text(self):
        blocks = fenced_blocks("guide.md", DOCUMENT)
        found = [(block.line, block.language, block.skip_reason(), block.text) for block in blocks]
        self.assertEqual(found, [
            (3, "sh", None, "melody a.txt a.wav\n"),
            (9, "python", None, "import melody\nif True:\n    print(melody)\n"),
            (15, "text", None, "```sh not-in-ci: needs a Slurm cluster\nsbatch job.sh\n```\n"),
            (21, "sh", "needs two machines reachable by ssh", "parallel --sshlogin a,b true\n"),
            (25, "json", None, '{"status": "written"}\n'),
        ])

    def test_marks_and_faults_the_runner_must_see(self):
        cases = [
            ("```\nmelody\n```\n", "", None),
            ("```sh not-in-ci:\nmelody\n```\n", "sh", ""),
            ("```python not-in-ci: needs a running Dask scheduler\nx\n```\n", "python",
             "needs a running Dask scheduler"),
        ]
        for text, language, reason in cases:
            with self.subTest(text=text):
                (block,) = fenced_blocks("guide.md", text)
                self.assertEqual((block.language, block.skip_reason()), (language, reason))

    def test_an_example_names_the_programs_it_needs(self):
        cases = [("```sh\nmelody\n```\n", []),
                 ("```sh needs-programs: munged  slurmctld\nsbatch x\n```\n",
                  ["munged", "slurmctld"])]
        for text, programs in cases:
            with self.subTest(text=text):
                (block,) = fenced_blocks("guide.md", text)
                self.assertEqual((block.language, block.skip_reason(), block.needed_programs()),
                                 ("sh", None, programs))
        self.assertEqual(missing_programs(["sh", "no-such-program-here"]),
                         ["no-such-program-here"])

    def test_a_block_that_is_never_closed_is_an_error(self):
        with self.assertRaises(SystemExit) as raised:
            fenced_blocks("guide.md", "text\n```sh\nmelody a.txt a.wav\n")
        self.assertIn("guide.md:2", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
